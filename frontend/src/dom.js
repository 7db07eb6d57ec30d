// Small DOM helpers. Text always goes in through textContent, never as markup,
// since much of what the pages show (transcriptions, file paths, service
// messages) comes from outside.

export function h(tag, props = {}, ...children) {
  const element = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (value === undefined || value === null || value === false) continue;
    if (key === 'class') element.className = value;
    else if (key === 'text') element.textContent = value;
    else if (key === 'dataset') Object.assign(element.dataset, value);
    else if (key.startsWith('on') && typeof value === 'function') element.addEventListener(key.slice(2), value);
    else if (key in element && typeof value !== 'string') element[key] = value;
    else element.setAttribute(key, value === true ? '' : String(value));
  }
  append(element, children);
  return element;
}

function append(element, children) {
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    element.append(child instanceof Node ? child : String(child));
  }
}

let nextId = 0;
export function uniqueId(prefix) {
  nextId += 1;
  return `${prefix}-${nextId}`;
}

// A labelled form control: the label, the control and a hint or error line
// under it, tied together for assistive technology.
export function field(labelText, control, hintText) {
  if (!control.id) control.id = uniqueId('field');
  const message = h('p', { class: 'field-message', id: uniqueId('message'), hidden: true });
  const hint = hintText ? h('p', { class: 'field-hint', id: uniqueId('hint'), text: hintText }) : null;
  control.setAttribute('aria-describedby', [hint?.id, message.id].filter(Boolean).join(' '));
  const wrapper = h('div', { class: 'field' }, h('label', { for: control.id, text: labelText }), control, hint, message);
  wrapper.showError = (text) => {
    message.textContent = text;
    message.hidden = false;
    control.setAttribute('aria-invalid', 'true');
  };
  wrapper.clearError = () => {
    message.textContent = '';
    message.hidden = true;
    control.removeAttribute('aria-invalid');
  };
  return wrapper;
}

export function checkbox(labelText, name) {
  const input = h('input', { type: 'checkbox', name, id: uniqueId(name) });
  const wrapper = h('div', { class: 'field field-check' }, input, h('label', { for: input.id, text: labelText }));
  wrapper.input = input;
  return wrapper;
}

export function select(name, options, value) {
  const element = h('select', { name, id: uniqueId(name) });
  setOptions(element, options, value);
  return element;
}

export function setOptions(element, options, value) {
  element.replaceChildren(...options.map(([optionValue, text]) => h('option', { value: optionValue, text })));
  if (value !== undefined) element.value = value;
}

// Replaces an element's children, leaving out the null, undefined and false
// entries of conditional parts (replaceChildren would show them as text).
export function fill(element, ...children) {
  element.replaceChildren();
  append(element, children);
  return element;
}

export function clear(element) {
  element.replaceChildren();
}

const FOCUSABLE = 'button, input, select, textarea, a[href], [tabindex]:not([tabindex="-1"])';

function focusables(element) {
  if (!element) return [];
  return [...element.querySelectorAll(FOCUSABLE)].filter((item) => !item.disabled && !item.closest('[hidden]'));
}

// Replaces the rows of a list (elements with a `data-key`) and keeps the
// keyboard focus where it was: on the same control of the same row, or, when
// that row is gone, on that control of the row that took its place (or of
// the last row). `fallback` gets the focus when the list is left empty.
export function replaceRows(list, rows, fallback = null) {
  const active = list.ownerDocument.activeElement;
  const rowsBefore = [...list.children];
  const slot = rowsBefore.findIndex((row) => row.contains(active));
  if (slot < 0) {
    list.replaceChildren(...rows);
    return;
  }
  const key = rowsBefore[slot].dataset.key;
  const controlsBefore = focusables(rowsBefore[slot]);
  const position = controlsBefore.indexOf(active);
  const name = active.dataset.focus;
  list.replaceChildren(...rows);
  const same = rows.find((row) => key !== undefined && row.dataset.key === key);
  const target = same ?? rows[Math.min(slot, rows.length - 1)];
  const controls = focusables(target);
  const element = (name ? controls.find((item) => item.dataset.focus === name) : null)
    ?? controls[Math.min(Math.max(position, 0), controls.length - 1)]
    ?? fallback;
  element?.focus();
}

// Calls `commit` when the choice of a select is made, not while the user
// walks through it: arrow keys and typed letters on a closed select change
// its value at once, and acting on each of those would save (or rebuild the
// page) at every step. A keyboard choice counts once Enter is pressed or the
// select loses the focus; a choice from the opened list counts at once.
export function onCommit(element, commit) {
  let pending = false;
  let keyed = false;
  const fire = () => {
    if (!pending) return;
    pending = false;
    commit(element.value);
  };
  element.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      fire();
      return;
    }
    if (event.key === 'Tab' || event.key === 'Escape') return;
    // The change such a key causes follows within the same task.
    keyed = true;
    setTimeout(() => {
      keyed = false;
    });
  });
  element.addEventListener('change', () => {
    pending = true;
    if (!keyed) fire();
  });
  element.addEventListener('blur', fire);
}

// Writes a text only when it differs: a live region announces every write,
// and the views draw again at each level update.
export function setText(element, text) {
  if (element.textContent !== text) element.textContent = text;
}

// Disables a button whose work is done; the focus it held goes to `next`
// instead of falling to the page.
export function disableKeepingFocus(button, next) {
  const focused = button.ownerDocument.activeElement === button;
  button.disabled = true;
  if (focused) next.focus();
}
