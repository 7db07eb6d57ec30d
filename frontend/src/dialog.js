// A modal question inside the page (the shells may not show the browser's own
// confirm boxes). Answers true when the user confirms.

import { h } from './dom.js';

export function confirmDialog({ title, body = [], confirmText, cancelText, danger = false }) {
  return new Promise((resolve) => {
    // The control that opened the question gets the focus back, whatever the
    // answer: the shells do not all restore it when a dialog closes.
    const opener = document.activeElement;
    const titleId = `dialog-title-${Date.now()}`;
    const cancel = h('button', { type: 'button', class: 'secondary', text: cancelText, value: 'cancel' });
    const confirm = h('button', { type: 'button', class: danger ? 'danger' : 'primary', text: confirmText, value: 'confirm' });
    const dialog = h(
      'dialog',
      { class: 'dialog', 'aria-labelledby': titleId },
      h('h2', { id: titleId, text: title }),
      h('div', { class: 'dialog-body' }, body),
      h('div', { class: 'actions' }, cancel, confirm),
    );
    let answered = false;
    const finish = (answer) => {
      if (answered) return;
      answered = true;
      dialog.close();
      dialog.remove();
      if (opener instanceof HTMLElement && opener.isConnected) opener.focus();
      resolve(answer);
    };
    cancel.addEventListener('click', () => finish(false));
    confirm.addEventListener('click', () => finish(true));
    dialog.addEventListener('cancel', (event) => {
      event.preventDefault();
      finish(false);
    });
    document.body.append(dialog);
    dialog.showModal();
    cancel.focus();
  });
}
