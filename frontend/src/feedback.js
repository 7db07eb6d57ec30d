// Shows the outcome of what the user did next to where they did it: a live
// line that says "saving…", "saved" or the error.

import { h } from './dom.js';
import { describeError } from './bridge.js';

export function createStatus(className = '') {
  const text = h('span', { class: 'status-text' });
  const spinner = h('span', { class: 'spinner', 'aria-hidden': 'true', hidden: true });
  const element = h('p', { class: `status ${className}`.trim(), role: 'status', 'aria-live': 'polite' }, spinner, text);
  const set = (kind, message) => {
    element.dataset.kind = kind;
    spinner.hidden = kind !== 'busy';
    text.textContent = message ?? '';
    element.setAttribute('aria-busy', kind === 'busy' ? 'true' : 'false');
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

export function errorLine(error) {
  const { message, requestId } = describeError(error);
  return requestId ? `${message} (${requestId})` : message;
}

// Runs one command for a control: the control is disabled meanwhile, the
// status line says what is going on and then how it ended. Answers the
// command's value, or undefined after a failure (already shown).
export async function runAction({ controls = [], status, busyText, okText, work }) {
  for (const control of controls) {
    control.disabled = true;
    control.setAttribute('aria-busy', 'true');
  }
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
    for (const control of controls) {
      control.disabled = false;
      control.removeAttribute('aria-busy');
    }
  }
}
