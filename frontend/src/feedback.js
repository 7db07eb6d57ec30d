// Shows the outcome of what the user did next to where they did it: a live
// line that says "saving…", "saved" or the error.

import { h } from './dom.js';
import { describeError } from './bridge.js';

export function createStatus(className = '') {
  const text = h('span', { class: 'status-text' });
  const spinner = h('span', { class: 'spinner', 'aria-hidden': 'true', hidden: true });
  // No aria-busy here: screen readers hold back a busy region's changes, and
  // "saving…" is exactly what the user needs to hear.
  const element = h('p', { class: `status ${className}`.trim(), role: 'status', 'aria-live': 'polite' }, spinner, text);
  const set = (kind, message) => {
    element.dataset.kind = kind;
    spinner.hidden = kind !== 'busy';
    text.textContent = message ?? '';
  };
  set('idle', '');
  return {
    element,
    busy: (message) => set('busy', message),
    ok: (message) => set('ok', message),
    info: (message) => set('info', message),
    fail: (error) => set('error', errorLine(error)),
    clear: () => set('idle', ''),
  };
}

// The page's translator for the service failures it can name, set when the
// page is built in a language.
let errorTexts = null;
export function useErrorTexts(t) {
  errorTexts = t;
}

export function errorLine(error) {
  const { message, requestId } = describeError(error, errorTexts);
  return requestId ? `${message} (${requestId})` : message;
}

// A control that is busy stays focusable: disabling the control that has
// focus would drop the focus to the page, and the keyboard user would have
// to find their place again. It is marked aria-disabled and refuses clicks
// through the checks of its handlers instead.
export function setBusy(control, busy) {
  if (busy) {
    control.dataset.busy = 'true';
    if (isFocused(control) || control.localName === 'button') control.setAttribute('aria-disabled', 'true');
    else control.disabled = true;
    return;
  }
  if (control.dataset.busy !== 'true') return;
  delete control.dataset.busy;
  control.removeAttribute('aria-disabled');
  control.disabled = false;
}

export function isBusy(control) {
  return control?.dataset?.busy === 'true';
}

function isFocused(control) {
  return control.ownerDocument?.activeElement === control;
}

// Runs one command for a control: the controls are busy meanwhile, the
// status line says what is going on and then how it ended. Answers the
// command's value, or a failure (already shown). A control that is still
// busy with an earlier run refuses the new one: that answer carries `busy`.
export async function runAction({ controls = [], status, busyText, okText, work }) {
  if (controls.some(isBusy)) return { ok: false, busy: true };
  for (const control of controls) setBusy(control, true);
  if (status && busyText) status.busy(busyText);
  try {
    const value = await work();
    if (status) {
      if (okText) status.ok(typeof okText === 'function' ? okText(value) : okText);
      else status.clear();
    }
    return { ok: true, value };
  } catch (error) {
    if (status) status.fail(error);
    return { ok: false, error };
  } finally {
    for (const control of controls) setBusy(control, false);
  }
}
