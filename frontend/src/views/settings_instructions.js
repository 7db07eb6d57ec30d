// The instructions card: whether the service applies instructions, which
// templates are active (five at most, in the user's order), and the list of
// templates with their editor.

import { h, checkbox } from '../dom.js';
import { createStatus, runAction } from '../feedback.js';
import {
  MAX_ACTIVE_TEMPLATES, instructionSettingsArgs, normalizeInstructionSettings, templateArgs, templateUpdateArgs,
} from '../service_args.js';
import { knownLabel } from './labels.js';
import { labelled, serviceItemsCard } from './service_items_card.js';

function templateName(template) {
  const name = [template.name, template.title].find((value) => typeof value === 'string' && value.trim() !== '');
  return name ? name.trim() : `#${template.id}`;
}

function templateEditor(t) {
  const name = h('input', { type: 'text', name: 'name', autocomplete: 'off' });
  const scope = h('input', { type: 'text', name: 'scope', autocomplete: 'off', spellcheck: 'false' });
  const content = h('textarea', { name: 'content', rows: '4' });
  const controls = {
    name: labelled(t('instructions.name'), name),
    scope: labelled(t('instructions.scope'), scope, t('instructions.scope_hint')),
    content: labelled(t('instructions.content'), content),
  };
  return {
    controls,
    fields: [h('div', { class: 'two-columns' }, controls.name.wrapper, controls.scope.wrapper), controls.content.wrapper],
    fill(template) {
      name.value = typeof template.name === 'string' ? template.name : '';
      scope.value = typeof template.scope === 'string' ? template.scope : '';
      content.value = typeof template.content === 'string' ? template.content : '';
    },
    read: () => ({ name: name.value, scope: scope.value, content: content.value }),
    toArgs: (form, id) => (id === null ? templateArgs(form) : templateUpdateArgs(id, form)),
  };
}

export function instructionsCard(ctx) {
  const { api, t } = ctx;
  let active = [];

  const apply = checkbox(t('instructions.apply'), 'apply_instructions');
  const limit = h('p', { class: 'field-hint', text: t('instructions.limit', { count: MAX_ACTIVE_TEMPLATES }) });
  const save = h('button', { type: 'submit', class: 'primary', text: t('common.save') });
  const status = createStatus();
  status.element.dataset.testid = 'instructions-status';
  const isFull = () => active.length >= MAX_ACTIVE_TEMPLATES;

  // Ticking a template changes only what the card shows; the settings form
  // sends the active list when saved.
  function templateRow(template) {
    const on = active.includes(template.id);
    const box = h('input', {
      type: 'checkbox', id: `template-active-${template.id}`, checked: on, disabled: !on && isFull(), 'data-id': String(template.id),
      'aria-label': t('instructions.active_named', { name: templateName(template) }),
    });
    box.addEventListener('change', () => {
      if (box.checked && !active.includes(template.id)) active.push(template.id);
      else if (!box.checked) active = active.filter((id) => id !== template.id);
      templates.render();
    });
    const order = on ? h('span', { class: 'tag', text: String(active.indexOf(template.id) + 1), title: t('instructions.order') }) : null;
    const scope = typeof template.scope === 'string' && template.scope !== ''
      ? h('span', { class: 'muted', text: knownLabel(t, 'scope.', template.scope) }) : null;
    return { toggle: box, details: [scope, order] };
  }

  const templates = serviceItemsCard(ctx, {
    kind: 'template',
    commands: {
      list: 'backend_list_instruction_templates',
      create: 'backend_create_instruction_template',
      update: 'backend_update_instruction_template',
      remove: 'backend_delete_instruction_template',
      idArg: 'templateId',
    },
    texts: {
      list: t('instructions.templates'),
      none: t('instructions.none'),
      new: t('instructions.new'),
      editing: (name) => t('instructions.editing', { name }),
      create: t('instructions.create'),
      created: t('instructions.created'),
      updated: t('instructions.updated'),
      deleteTitle: t('instructions.delete_title'),
      deleteBody: (name) => t('instructions.delete_body', { name }),
      deleted: t('instructions.deleted'),
    },
    itemName: templateName,
    ...templateEditor(t),
    row: templateRow,
    rendered: () => {
      limit.dataset.full = isFull() ? 'true' : 'false';
    },
    removed: (template) => {
      active = active.filter((id) => id !== template.id);
    },
    onListFailure: 'keep',
  });

  const settingsForm = h('form', { class: 'instructions-settings', novalidate: true },
    apply,
    h('h3', { text: t('instructions.templates') }),
    limit,
    templates.list,
    templates.listStatus.element,
    h('div', { class: 'actions' }, save, status.element),
  );

  const element = h('section', { class: 'card wide', id: 'instructions', 'aria-labelledby': 'instructions-title' },
    h('h2', { id: 'instructions-title', text: t('instructions.title') }),
    settingsForm,
    templates.editor,
  );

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
      templates.render();
    }
  });

  async function load() {
    status.busy(t('common.loading'));
    // The settings are read after the list: reading them may clean the
    // active ids against the templates that exist.
    await templates.reload();
    try {
      fillSettings(await api.invoke('get_instruction_settings'));
      status.clear();
    } catch (error) {
      status.fail(error);
    }
    templates.render();
  }

  return { element, load };
}
