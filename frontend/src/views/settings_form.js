// One settings card: a form whose fields are read from a getter, written
// through a setter, and whose outcome is shown under its save button.

import { h, field, checkbox, select } from '../dom.js';
import { createStatus, runAction } from '../feedback.js';
import { InputError } from '../args.js';

// Field descriptions: {name, label, kind: 'text'|'number'|'check'|'select',
// options, hint, min, max}.
export function buildFields(fieldList) {
  const controls = {};
  const elements = [];
  for (const item of fieldList) {
    let wrapper;
    let input;
    if (item.kind === 'check') {
      wrapper = checkbox(item.label, item.name);
      input = wrapper.input;
    } else {
      if (item.kind === 'select') input = select(item.name, item.options, item.options[0]?.[0]);
      else {
        input = h('input', {
          type: item.kind === 'number' ? 'number' : item.kind === 'password' ? 'password' : 'text',
          name: item.name,
          inputmode: item.kind === 'number' ? 'numeric' : undefined,
          min: item.min,
          max: item.max,
          step: item.kind === 'number' ? '1' : undefined,
          autocomplete: 'off',
          spellcheck: 'false',
          placeholder: item.placeholder,
          readonly: item.readonly === true,
        });
      }
      wrapper = field(item.label, input, item.hint);
    }
    controls[item.name] = { wrapper, input };
    elements.push(wrapper);
  }
  return { controls, elements };
}

export function readControls(controls) {
  const values = {};
  for (const [name, { input }] of Object.entries(controls)) values[name] = input.type === 'checkbox' ? input.checked : input.value;
  return values;
}

export function fillControls(controls, record) {
  if (!record || typeof record !== 'object') return;
  for (const [name, { input }] of Object.entries(controls)) {
    if (!(name in record)) continue;
    const value = record[name];
    if (input.type === 'checkbox') input.checked = value === true;
    else input.value = value === null || value === undefined ? '' : String(value);
  }
}

export function clearErrors(controls) {
  for (const { wrapper } of Object.values(controls)) wrapper.clearError?.();
}

// Shows an input refused before sending at its field; answers whether it was one.
export function showInputError(t, controls, status, error) {
  if (!(error instanceof InputError)) return false;
  const control = controls[error.field];
  if (control) {
    control.wrapper.showError?.(t(error.key));
    control.input.focus();
  }
  status.fail(t('common.check_fields'));
  return true;
}

// Saves a settings form: checks what was typed, sends it with `setter`, shows
// the outcome, and hands a successful answer to `saved`. Answers the function
// that saves, for callers that save without the user pressing the button.
export function onSubmit(ctx, { form, controls, status, save, toArgs, setter, okText, saved }) {
  const { api, t } = ctx;
  // Answers the command's outcome, or null when a field was refused.
  async function submit() {
    clearErrors(controls);
    let args;
    try {
      args = toArgs(readControls(controls));
    } catch (error) {
      if (showInputError(t, controls, status, error)) return null;
      throw error;
    }
    const result = await runAction({
      controls: [save],
      status,
      busyText: t('common.saving'),
      okText: okText ?? t('common.saved'),
      work: () => api.invoke(setter, args),
    });
    if (result.ok) await saved(result.value);
    return result;
  }
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    submit();
  });
  return submit;
}

export function settingsCard(ctx, { id, title, description, fieldList, getter, setter, toArgs, okText, extra = [], after = [] }) {
  const { api, t } = ctx;
  const { controls, elements } = buildFields(fieldList);
  const status = createStatus();
  const save = h('button', { type: 'submit', class: 'primary', text: t('common.save') });
  const form = h('form', { class: 'card', id, 'aria-labelledby': `${id}-title`, novalidate: true },
    h('h2', { id: `${id}-title`, text: title }),
    description ? h('p', { class: 'muted', text: description }) : null,
    elements,
    extra,
    h('div', { class: 'actions' }, save, status.element),
    after,
  );

  onSubmit(ctx, { form, controls, status, save, toArgs, setter, okText, saved: (value) => fillControls(controls, value) });

  async function load() {
    status.busy(t('common.loading'));
    try {
      fillControls(controls, await api.invoke(getter));
      status.clear();
    } catch (error) {
      status.fail(error);
    }
  }

  return { element: form, controls, status, load, fill: (record) => fillControls(controls, record) };
}
