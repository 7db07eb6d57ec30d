// The dictation macros card: the service's macros with their trigger phrases,
// switched on and off from the list, and an editor to create, change and
// suggest them.

import { h, field, checkbox, replaceRows } from '../dom.js';
import { createStatus, runAction } from '../feedback.js';
import { confirmDialog } from '../dialog.js';
import { listWithIds, macroArgs, macroUpdateArgs, parseTriggers } from '../service_args.js';
import { excerpt } from '../format.js';
import { clearErrors, showInputError } from './settings_form.js';

function macroName(macro) {
  return typeof macro.name === 'string' && macro.name.trim() !== '' ? macro.name.trim() : `#${macro.id}`;
}

function macroTriggers(macro) {
  return Array.isArray(macro.triggers) ? macro.triggers.filter((item) => typeof item === 'string') : [];
}

export function macrosCard(ctx) {
  const { api, t } = ctx;
  let macros = [];
  let editing = null;

  const list = h('ul', { class: 'item-list', 'aria-label': t('macros.list'), 'data-testid': 'macro-list' });
  const listStatus = createStatus();
  listStatus.element.dataset.testid = 'macros-status';

  const name = h('input', { type: 'text', name: 'name', autocomplete: 'off' });
  const triggers = h('textarea', { name: 'triggers', rows: '2', spellcheck: 'false' });
  const content = h('textarea', { name: 'content', rows: '4' });
  const enabled = checkbox(t('macros.enabled'), 'enabled');
  enabled.input.checked = true;
  const controls = {
    name: { wrapper: field(t('macros.name'), name), input: name },
    triggers: { wrapper: field(t('macros.triggers'), triggers, t('macros.triggers_hint')), input: triggers },
    content: { wrapper: field(t('macros.content'), content, t('macros.content_hint')), input: content },
  };
  const editorTitle = h('h3', { id: 'macro-editor-title', text: t('macros.new') });
  const submit = h('button', { type: 'submit', class: 'primary', text: t('macros.create'), 'data-testid': 'macro-submit' });
  const suggest = h('button', { type: 'button', class: 'secondary', text: t('macros.suggest'), 'data-testid': 'macro-suggest' });
  const cancel = h('button', { type: 'button', class: 'secondary', text: t('common.cancel'), hidden: true });
  const editorStatus = createStatus();
  editorStatus.element.dataset.testid = 'macro-editor-status';
  const editor = h('form', { class: 'subcard macro-editor', 'aria-labelledby': 'macro-editor-title', novalidate: true },
    editorTitle,
    h('div', { class: 'two-columns' }, controls.name.wrapper, controls.triggers.wrapper),
    controls.content.wrapper,
    enabled,
    h('div', { class: 'actions' }, submit, suggest, cancel, editorStatus.element),
  );

  const element = h('section', { class: 'card wide', id: 'macros', 'aria-labelledby': 'macros-title' },
    h('h2', { id: 'macros-title', text: t('macros.title') }),
    h('p', { class: 'muted', text: t('macros.description') }),
    list,
    listStatus.element,
    editor,
  );

  function render() {
    replaceRows(list, macros.map((macro) => {
      const status = createStatus('inline');
      const on = h('input', {
        type: 'checkbox', id: `macro-enabled-${macro.id}`, checked: macro.enabled !== false, 'data-id': String(macro.id),
        'aria-label': t('macros.enabled_named', { name: macroName(macro) }),
      });
      on.addEventListener('change', async () => {
        const wanted = on.checked;
        const result = await runAction({
          controls: [on], status, okText: wanted ? t('macros.switched_on') : t('macros.switched_off'),
          work: () => api.invoke('backend_update_dictation_macro', { macroId: macro.id, enabled: wanted }),
        });
        if (result.ok) macro.enabled = wanted;
        else on.checked = !wanted;
        item.classList.toggle('disabled', macro.enabled === false);
      });
      const edit = h('button', { type: 'button', class: 'secondary small', text: t('instructions.edit'), 'aria-label': t('instructions.edit_named', { name: macroName(macro) }) });
      const remove = h('button', { type: 'button', class: 'secondary small', text: t('instructions.delete'), 'aria-label': t('instructions.delete_named', { name: macroName(macro) }) });
      edit.addEventListener('click', () => startEdit(macro));
      remove.addEventListener('click', () => removeMacro(macro, remove));
      const phrases = macroTriggers(macro);
      const item = h('li', { class: `item${macro.enabled === false ? ' disabled' : ''}`, 'data-macro': String(macro.id), 'data-key': String(macro.id) },
        h('div', { class: 'item-head' },
          on,
          h('label', { for: on.id, class: 'item-name', text: macroName(macro) }),
          phrases.length > 0 ? h('span', { class: 'muted', text: phrases.map((phrase) => t('common.quoted', { text: phrase })).join(' · ') }) : null,
          status.element,
          h('span', { class: 'item-actions' }, edit, remove)),
        typeof macro.content === 'string' ? h('p', { class: 'item-text muted', text: excerpt(macro.content, 180) }) : null);
      return item;
    }), name);
  }

  function fillEditor(macro) {
    name.value = typeof macro.name === 'string' ? macro.name : '';
    triggers.value = macroTriggers(macro).join('\n');
    content.value = typeof macro.content === 'string' ? macro.content : '';
  }

  function startEdit(macro) {
    editing = macro.id;
    clearErrors(controls);
    editorStatus.clear();
    fillEditor(macro);
    enabled.input.checked = macro.enabled !== false;
    editorTitle.textContent = t('macros.editing', { name: macroName(macro) });
    submit.textContent = t('common.save');
    cancel.hidden = false;
    name.focus();
  }

  function stopEdit() {
    editing = null;
    clearErrors(controls);
    fillEditor({});
    enabled.input.checked = true;
    editorTitle.textContent = t('macros.new');
    submit.textContent = t('macros.create');
    cancel.hidden = true;
  }
  cancel.addEventListener('click', () => {
    stopEdit();
    editorStatus.clear();
  });

  // The service proposes a name and trigger phrases for the text typed as
  // the content.
  suggest.addEventListener('click', async () => {
    clearErrors(controls);
    if (content.value.trim() === '') {
      controls.content.wrapper.showError(t('macros.suggest_needs_text'));
      content.focus();
      return;
    }
    const result = await runAction({
      controls: [suggest, submit], status: editorStatus, busyText: t('macros.suggesting'), okText: t('macros.suggested'),
      work: () => api.invoke('backend_suggest_dictation_macro', { text: content.value }),
    });
    if (!result.ok || !result.value || typeof result.value !== 'object') return;
    const proposal = result.value;
    if (typeof proposal.name === 'string' && name.value.trim() === '') name.value = proposal.name;
    const phrases = macroTriggers(proposal);
    if (phrases.length > 0 && parseTriggers(triggers.value).length === 0) triggers.value = phrases.join('\n');
    if (typeof proposal.content === 'string' && proposal.content.trim() !== '') content.value = proposal.content;
  });

  editor.addEventListener('submit', async (event) => {
    event.preventDefault();
    clearErrors(controls);
    const form = { name: name.value, triggers: triggers.value, content: content.value, enabled: enabled.input.checked };
    let args;
    try {
      args = editing === null ? macroArgs(form) : macroUpdateArgs(editing, form);
    } catch (error) {
      if (showInputError(t, controls, editorStatus, error)) return;
      throw error;
    }
    const creating = editing === null;
    const result = await runAction({
      controls: [submit, suggest, cancel], status: editorStatus, busyText: t('common.saving'),
      okText: creating ? t('macros.created') : t('macros.updated'),
      work: () => api.invoke(creating ? 'backend_create_dictation_macro' : 'backend_update_dictation_macro', args),
    });
    if (!result.ok) return;
    stopEdit();
    await load();
  });

  async function removeMacro(macro, button) {
    const confirmed = await confirmDialog({
      title: t('macros.delete_title'),
      body: [h('p', { text: t('macros.delete_body', { name: macroName(macro) }) })],
      confirmText: t('instructions.delete'),
      cancelText: t('common.cancel'),
      danger: true,
    });
    if (!confirmed) return;
    const result = await runAction({
      controls: [button], status: listStatus, busyText: t('instructions.deleting'), okText: t('macros.deleted'),
      work: () => api.invoke('backend_delete_dictation_macro', { macroId: macro.id }),
    });
    if (!result.ok) return;
    if (editing === macro.id) stopEdit();
    await load({ keepStatus: true });
  }

  async function load({ keepStatus = false } = {}) {
    if (!keepStatus) listStatus.busy(t('common.loading'));
    try {
      macros = listWithIds(await api.invoke('backend_list_dictation_macros'));
      if (!keepStatus) listStatus.clear();
      if (macros.length === 0) listStatus.info(t('macros.none'));
    } catch (error) {
      macros = [];
      listStatus.fail(error);
    }
    render();
  }

  return { element, load };
}
