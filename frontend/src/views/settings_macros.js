// The dictation macros card: the service's macros with their trigger phrases,
// switched on and off from the list, and an editor to create, change and
// suggest them.

import { h, checkbox } from '../dom.js';
import { createStatus, runAction } from '../feedback.js';
import { macroArgs, macroUpdateArgs, parseTriggers } from '../service_args.js';
import { clearErrors } from './settings_form.js';
import { labelled, serviceItemsCard } from './service_items_card.js';

function macroName(macro) {
  return typeof macro.name === 'string' && macro.name.trim() !== '' ? macro.name.trim() : `#${macro.id}`;
}

function macroTriggers(macro) {
  return Array.isArray(macro.triggers) ? macro.triggers.filter((item) => typeof item === 'string') : [];
}

function macroEditor(t) {
  const name = h('input', { type: 'text', name: 'name', autocomplete: 'off' });
  const triggers = h('textarea', { name: 'triggers', rows: '2', spellcheck: 'false' });
  const content = h('textarea', { name: 'content', rows: '4' });
  const enabled = checkbox(t('macros.enabled'), 'enabled');
  enabled.input.checked = true;
  const controls = {
    name: labelled(t('macros.name'), name),
    triggers: labelled(t('macros.triggers'), triggers, t('macros.triggers_hint')),
    content: labelled(t('macros.content'), content, t('macros.content_hint')),
  };
  return {
    controls,
    fields: [h('div', { class: 'two-columns' }, controls.name.wrapper, controls.triggers.wrapper), controls.content.wrapper, enabled],
    // A new macro starts switched on.
    fill(macro) {
      name.value = typeof macro.name === 'string' ? macro.name : '';
      triggers.value = macroTriggers(macro).join('\n');
      content.value = typeof macro.content === 'string' ? macro.content : '';
      enabled.input.checked = macro.enabled !== false;
    },
    read: () => ({ name: name.value, triggers: triggers.value, content: content.value, enabled: enabled.input.checked }),
    toArgs: (form, id) => (id === null ? macroArgs(form) : macroUpdateArgs(id, form)),
  };
}

// A macro is switched on or off at the service at once, from its row.
function macroRow(ctx, macro) {
  const { api, t } = ctx;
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
    on.closest('li')?.classList.toggle('disabled', macro.enabled === false);
  });
  const phrases = macroTriggers(macro);
  return {
    toggle: on,
    details: [
      phrases.length > 0 ? h('span', { class: 'muted', text: phrases.map((phrase) => t('common.quoted', { text: phrase })).join(' · ') }) : null,
      status.element,
    ],
    className: macro.enabled === false ? 'disabled' : null,
  };
}

// The service proposes a name and trigger phrases for the text typed as the
// content; a name or phrases the user already typed stay.
function offerSuggestions(ctx, suggest, controls, card) {
  const { api, t } = ctx;
  suggest.addEventListener('click', async () => {
    clearErrors(controls);
    if (controls.content.input.value.trim() === '') {
      controls.content.wrapper.showError(t('macros.suggest_needs_text'));
      controls.content.input.focus();
      return;
    }
    const result = await runAction({
      controls: [suggest, card.submit], status: card.editorStatus, busyText: t('macros.suggesting'), okText: t('macros.suggested'),
      work: () => api.invoke('backend_suggest_dictation_macro', { text: controls.content.input.value }),
    });
    if (!result.ok || !result.value || typeof result.value !== 'object') return;
    const proposal = result.value;
    if (typeof proposal.name === 'string' && controls.name.input.value.trim() === '') controls.name.input.value = proposal.name;
    const phrases = macroTriggers(proposal);
    if (phrases.length > 0 && parseTriggers(controls.triggers.input.value).length === 0) controls.triggers.input.value = phrases.join('\n');
    if (typeof proposal.content === 'string' && proposal.content.trim() !== '') controls.content.input.value = proposal.content;
  });
}

export function macrosCard(ctx) {
  const { t } = ctx;
  const suggest = h('button', { type: 'button', class: 'secondary', text: t('macros.suggest'), 'data-testid': 'macro-suggest' });
  const editor = macroEditor(t);
  const { controls } = editor;

  const macros = serviceItemsCard(ctx, {
    kind: 'macro',
    commands: {
      list: 'backend_list_dictation_macros',
      create: 'backend_create_dictation_macro',
      update: 'backend_update_dictation_macro',
      remove: 'backend_delete_dictation_macro',
      idArg: 'macroId',
    },
    texts: {
      list: t('macros.list'),
      none: t('macros.none'),
      new: t('macros.new'),
      editing: (name) => t('macros.editing', { name }),
      create: t('macros.create'),
      created: t('macros.created'),
      updated: t('macros.updated'),
      deleteTitle: t('macros.delete_title'),
      deleteBody: (name) => t('macros.delete_body', { name }),
      deleted: t('macros.deleted'),
    },
    itemName: macroName,
    ...editor,
    buttons: [suggest],
    row: (macro) => macroRow(ctx, macro),
    loadingText: t('common.loading'),
    onListFailure: 'clear',
  });

  const element = h('section', { class: 'card wide', id: 'macros', 'aria-labelledby': 'macros-title' },
    h('h2', { id: 'macros-title', text: t('macros.title') }),
    h('p', { class: 'muted', text: t('macros.description') }),
    macros.list,
    macros.listStatus.element,
    macros.editor,
  );

  offerSuggestions(ctx, suggest, controls, macros);

  return { element, load: () => macros.reload() };
}
