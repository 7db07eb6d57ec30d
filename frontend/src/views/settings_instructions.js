// The instructions card: whether the service applies instructions, which
// templates are active (five at most, in the user's order), and the list of
// templates with their editor.

import { h, field, checkbox, replaceRows } from '../dom.js';
import { createStatus, runAction } from '../feedback.js';
import { confirmDialog } from '../dialog.js';
import {
  MAX_ACTIVE_TEMPLATES, instructionSettingsArgs, listWithIds, normalizeInstructionSettings,
  templateArgs, templateUpdateArgs,
} from '../service_args.js';
import { excerpt } from '../format.js';
import { knownLabel } from './labels.js';
import { clearErrors, showInputError } from './settings_form.js';

function templateName(template) {
  const name = [template.name, template.title].find((value) => typeof value === 'string' && value.trim() !== '');
  return name ? name.trim() : `#${template.id}`;
}

export function instructionsCard(ctx) {
  const { api, t } = ctx;
  let templates = [];
  let active = [];
  let editing = null;

  const apply = checkbox(t('instructions.apply'), 'apply_instructions');
  const list = h('ul', { class: 'item-list', 'aria-label': t('instructions.templates'), 'data-testid': 'template-list' });
  const limit = h('p', { class: 'field-hint', text: t('instructions.limit', { count: MAX_ACTIVE_TEMPLATES }) });
  const save = h('button', { type: 'submit', class: 'primary', text: t('common.save') });
  const status = createStatus();
  status.element.dataset.testid = 'instructions-status';
  const listStatus = createStatus();
  listStatus.element.dataset.testid = 'templates-status';

  const settingsForm = h('form', { class: 'instructions-settings', novalidate: true },
    apply,
    h('h3', { text: t('instructions.templates') }),
    limit,
    list,
    listStatus.element,
    h('div', { class: 'actions' }, save, status.element),
  );

  const name = h('input', { type: 'text', name: 'name', autocomplete: 'off' });
  const scope = h('input', { type: 'text', name: 'scope', autocomplete: 'off', spellcheck: 'false' });
  const content = h('textarea', { name: 'content', rows: '4' });
  const controls = {
    name: { wrapper: field(t('instructions.name'), name), input: name },
    scope: { wrapper: field(t('instructions.scope'), scope, t('instructions.scope_hint')), input: scope },
    content: { wrapper: field(t('instructions.content'), content), input: content },
  };
  const editorTitle = h('h3', { id: 'template-editor-title', text: t('instructions.new') });
  const submit = h('button', { type: 'submit', class: 'primary', text: t('instructions.create'), 'data-testid': 'template-submit' });
  const cancel = h('button', { type: 'button', class: 'secondary', text: t('common.cancel'), hidden: true });
  const editorStatus = createStatus();
  editorStatus.element.dataset.testid = 'template-editor-status';
  const editor = h('form', { class: 'subcard template-editor', 'aria-labelledby': 'template-editor-title', novalidate: true },
    editorTitle,
    h('div', { class: 'two-columns' }, controls.name.wrapper, controls.scope.wrapper),
    controls.content.wrapper,
    h('div', { class: 'actions' }, submit, cancel, editorStatus.element),
  );

  const element = h('section', { class: 'card wide', id: 'instructions', 'aria-labelledby': 'instructions-title' },
    h('h2', { id: 'instructions-title', text: t('instructions.title') }),
    settingsForm,
    editor,
  );

  function render() {
    const full = active.length >= MAX_ACTIVE_TEMPLATES;
    replaceRows(list, templates.map((template) => {
      const on = active.includes(template.id);
      const box = h('input', {
        type: 'checkbox', id: `template-active-${template.id}`, checked: on, disabled: !on && full, 'data-id': String(template.id),
        'aria-label': t('instructions.active_named', { name: templateName(template) }),
      });
      box.addEventListener('change', () => {
        if (box.checked && !active.includes(template.id)) active.push(template.id);
        else if (!box.checked) active = active.filter((id) => id !== template.id);
        render();
      });
      const edit = h('button', { type: 'button', class: 'secondary small', text: t('instructions.edit'), 'aria-label': t('instructions.edit_named', { name: templateName(template) }) });
      const remove = h('button', { type: 'button', class: 'secondary small', text: t('instructions.delete'), 'aria-label': t('instructions.delete_named', { name: templateName(template) }) });
      edit.addEventListener('click', () => startEdit(template));
      remove.addEventListener('click', () => removeTemplate(template, remove));
      const order = on ? h('span', { class: 'tag', text: String(active.indexOf(template.id) + 1), title: t('instructions.order') }) : null;
      return h('li', { class: 'item', 'data-template': String(template.id), 'data-key': String(template.id) },
        h('div', { class: 'item-head' },
          box,
          h('label', { for: box.id, class: 'item-name', text: templateName(template) }),
          typeof template.scope === 'string' && template.scope !== '' ? h('span', { class: 'muted', text: knownLabel(t, 'scope.', template.scope) }) : null,
          order,
          h('span', { class: 'item-actions' }, edit, remove)),
        typeof template.content === 'string' ? h('p', { class: 'item-text muted', text: excerpt(template.content, 180) }) : null);
    }), name);
    limit.dataset.full = full ? 'true' : 'false';
  }

  function fillSettings(value) {
    const settings = normalizeInstructionSettings(value);
    apply.input.checked = settings.apply;
    active = settings.ids;
  }

  settingsForm.addEventListener('submit', async (event) => {
    event.preventDefault();
    const args = instructionSettingsArgs(apply.input.checked, active);
    const result = await runAction({
      controls: [save], status, busyText: t('common.saving'), okText: t('common.saved'),
      work: () => api.invoke('set_instruction_settings', args),
    });
    if (result.ok && result.value) {
      fillSettings(result.value);
      render();
    }
  });

  function startEdit(template) {
    editing = template.id;
    clearErrors(controls);
    editorStatus.clear();
    name.value = typeof template.name === 'string' ? template.name : '';
    scope.value = typeof template.scope === 'string' ? template.scope : '';
    content.value = typeof template.content === 'string' ? template.content : '';
    editorTitle.textContent = t('instructions.editing', { name: templateName(template) });
    submit.textContent = t('common.save');
    cancel.hidden = false;
    name.focus();
  }

  function stopEdit() {
    editing = null;
    clearErrors(controls);
    name.value = '';
    scope.value = '';
    content.value = '';
    editorTitle.textContent = t('instructions.new');
    submit.textContent = t('instructions.create');
    cancel.hidden = true;
  }
  cancel.addEventListener('click', () => {
    stopEdit();
    editorStatus.clear();
  });

  editor.addEventListener('submit', async (event) => {
    event.preventDefault();
    clearErrors(controls);
    const form = { name: name.value, scope: scope.value, content: content.value };
    let args;
    try {
      args = editing === null ? templateArgs(form) : templateUpdateArgs(editing, form);
    } catch (error) {
      if (showInputError(t, controls, editorStatus, error)) return;
      throw error;
    }
    const creating = editing === null;
    const result = await runAction({
      controls: [submit, cancel], status: editorStatus, busyText: t('common.saving'),
      okText: creating ? t('instructions.created') : t('instructions.updated'),
      work: () => api.invoke(creating ? 'backend_create_instruction_template' : 'backend_update_instruction_template', args),
    });
    if (!result.ok) return;
    stopEdit();
    await loadTemplates();
  });

  async function removeTemplate(template, button) {
    const confirmed = await confirmDialog({
      title: t('instructions.delete_title'),
      body: [h('p', { text: t('instructions.delete_body', { name: templateName(template) }) })],
      confirmText: t('instructions.delete'),
      cancelText: t('common.cancel'),
      danger: true,
    });
    if (!confirmed) return;
    const result = await runAction({
      controls: [button], status: listStatus, busyText: t('instructions.deleting'), okText: t('instructions.deleted'),
      work: () => api.invoke('backend_delete_instruction_template', { templateId: template.id }),
    });
    if (!result.ok) return;
    if (editing === template.id) stopEdit();
    active = active.filter((id) => id !== template.id);
    await loadTemplates({ keepStatus: true });
  }

  async function loadTemplates({ keepStatus = false } = {}) {
    try {
      templates = listWithIds(await api.invoke('backend_list_instruction_templates'));
      if (!keepStatus) listStatus.clear();
      if (templates.length === 0) listStatus.info(t('instructions.none'));
    } catch (error) {
      listStatus.fail(error);
    }
    render();
  }

  async function load() {
    status.busy(t('common.loading'));
    // The settings are read after the list: reading them may clean the
    // active ids against the templates that exist.
    await loadTemplates();
    try {
      fillSettings(await api.invoke('get_instruction_settings'));
      status.clear();
    } catch (error) {
      status.fail(error);
    }
    render();
  }

  return { element, load };
}
