// The parts of a card for a list of things the service keeps for the user
// (instruction templates, dictation macros): the list, each row with its
// switch, an edit and a delete button; the editor that creates a new one or
// changes the one being edited; the question asked before a deletion; and
// the list read again after every change. The cards put these parts where
// they belong and say, in a configuration, what differs between them:
//
//   kind           names the page's hooks: rows carry data-<kind>, and the
//                  list, editor, statuses and buttons are named after it
//   commands       { list, create, update, remove, idArg }: the bridge
//                  commands, and the argument that names the item to delete
//   texts          the card's translated texts (see below)
//   itemName(item) the name a row, its buttons and the dialog show
//   controls       the editor's fields ({ wrapper, input } by name); `name`
//                  gets the focus when editing starts
//   fields         the editor's field elements, laid out, below its title
//   buttons        more buttons beside the submit button
//   fill(item)     writes an item into the editor (an empty object clears it)
//   read()         reads the editor as a form
//   toArgs(form, id)  the command's arguments, id null when creating; refuses
//                  bad input with an InputError at its field
//   row(item)      { toggle, details, className }: the row's switch, what
//                  follows the name, and a class beside `item`
//   rendered()     called after every drawing of the list
//   removed(item)  called after the service deleted an item
//   loadingText    shown while the list is read, when set
//   onListFailure  'clear' the list or 'keep' what it showed when a read fails

import { h, field, replaceRows } from '../dom.js';
import { createStatus, runAction } from '../feedback.js';
import { confirmDialog } from '../dialog.js';
import { listWithIds } from '../service_args.js';
import { excerpt } from '../format.js';
import { clearErrors, showInputError } from './settings_form.js';

// An editor field as the cards' `controls` hold it.
export function labelled(label, input, hint) {
  return { wrapper: field(label, input, hint), input };
}

// The editor form around the card's fields: its title, the submit button,
// the card's own buttons, Cancel (shown while an item is edited) and the
// line that tells how a save went.
function editorParts(t, { kind, texts, fields }, buttons) {
  const titleId = `${kind}-editor-title`;
  const editorTitle = h('h3', { id: titleId, text: texts.new });
  const submit = h('button', { type: 'submit', class: 'primary', text: texts.create, 'data-testid': `${kind}-submit` });
  const cancel = h('button', { type: 'button', class: 'secondary', text: t('common.cancel'), hidden: true });
  const editorStatus = createStatus();
  editorStatus.element.dataset.testid = `${kind}-editor-status`;
  const editor = h('form', { class: `subcard ${kind}-editor`, 'aria-labelledby': titleId, novalidate: true },
    editorTitle,
    fields,
    h('div', { class: 'actions' }, submit, buttons, cancel, editorStatus.element),
  );
  return { editor, editorTitle, submit, cancel, editorStatus };
}

// texts: { list, none, new, editing(name), create, created, updated,
// deleteTitle, deleteBody(name), deleted } besides the shared edit, delete,
// deleting and cancel texts.
export function serviceItemsCard(ctx, config) {
  const { api, t } = ctx;
  const { kind, commands, texts, itemName, controls } = config;
  const buttons = config.buttons ?? [];
  let items = [];
  let editing = null;

  const list = h('ul', { class: 'item-list', 'aria-label': texts.list, 'data-testid': `${kind}-list` });
  const listStatus = createStatus();
  listStatus.element.dataset.testid = `${kind}s-status`;

  const { editor, editorTitle, submit, cancel, editorStatus } = editorParts(t, config, buttons);

  function rowFor(item) {
    const { toggle, details = [], className } = config.row(item);
    const named = { name: itemName(item) };
    const edit = h('button', { type: 'button', class: 'secondary small', text: t('instructions.edit'), 'aria-label': t('instructions.edit_named', named) });
    const remove = h('button', { type: 'button', class: 'secondary small', text: t('instructions.delete'), 'aria-label': t('instructions.delete_named', named) });
    edit.addEventListener('click', () => startEdit(item));
    remove.addEventListener('click', () => removeItem(item, remove));
    return h('li', { class: className ? `item ${className}` : 'item', [`data-${kind}`]: String(item.id), 'data-key': String(item.id) },
      h('div', { class: 'item-head' },
        toggle,
        h('label', { for: toggle.id, class: 'item-name', text: itemName(item) }),
        details,
        h('span', { class: 'item-actions' }, edit, remove)),
      typeof item.content === 'string' ? h('p', { class: 'item-text muted', text: excerpt(item.content, 180) }) : null);
  }

  function render() {
    replaceRows(list, items.map(rowFor), controls.name.input);
    config.rendered?.();
  }

  function startEdit(item) {
    editing = item.id;
    clearErrors(controls);
    editorStatus.clear();
    config.fill(item);
    editorTitle.textContent = texts.editing(itemName(item));
    submit.textContent = t('common.save');
    cancel.hidden = false;
    controls.name.input.focus();
  }

  function stopEdit() {
    editing = null;
    clearErrors(controls);
    config.fill({});
    editorTitle.textContent = texts.new;
    submit.textContent = texts.create;
    cancel.hidden = true;
  }
  // Cancel hides itself, so the focus goes back to the Edit button it came
  // from (or to the name field when that row is gone).
  cancel.addEventListener('click', () => {
    const row = [...list.children].find((item) => item.dataset.key === String(editing));
    stopEdit();
    editorStatus.clear();
    (row?.querySelector('.item-actions button') ?? controls.name.input).focus();
  });

  editor.addEventListener('submit', async (event) => {
    event.preventDefault();
    clearErrors(controls);
    let args;
    try {
      args = config.toArgs(config.read(), editing);
    } catch (error) {
      if (showInputError(t, controls, editorStatus, error)) return;
      throw error;
    }
    const creating = editing === null;
    const result = await runAction({
      controls: [submit, ...buttons, cancel], status: editorStatus, busyText: t('common.saving'),
      okText: creating ? texts.created : texts.updated,
      work: () => api.invoke(creating ? commands.create : commands.update, args),
    });
    if (!result.ok) return;
    stopEdit();
    await reload();
  });

  async function removeItem(item, button) {
    const confirmed = await confirmDialog({
      title: texts.deleteTitle,
      body: [h('p', { text: texts.deleteBody(itemName(item)) })],
      confirmText: t('instructions.delete'),
      cancelText: t('common.cancel'),
      danger: true,
    });
    if (!confirmed) return;
    const result = await runAction({
      controls: [button], status: listStatus, busyText: t('instructions.deleting'), okText: texts.deleted,
      work: () => api.invoke(commands.remove, { [commands.idArg]: item.id }),
    });
    if (!result.ok) return;
    if (editing === item.id) stopEdit();
    config.removed?.(item);
    await reload({ keepStatus: true });
  }

  // keepStatus leaves the outcome of the change that led here on show.
  async function reload({ keepStatus = false } = {}) {
    if (!keepStatus && config.loadingText) listStatus.busy(config.loadingText);
    try {
      items = listWithIds(await api.invoke(commands.list));
      if (!keepStatus) listStatus.clear();
      if (items.length === 0) listStatus.info(texts.none);
    } catch (error) {
      if (config.onListFailure !== 'keep') items = [];
      listStatus.fail(error);
    }
    render();
  }

  return { list, listStatus, editor, editorStatus, submit, render, reload };
}
