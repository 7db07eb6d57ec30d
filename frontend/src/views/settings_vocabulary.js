// The context vocabulary card: whether dictations use context and how terms
// are applied, the user's terms at the service (accept, reject, delete), and
// terms typed in by hand.

import { h, field, checkbox, replaceRows, select } from '../dom.js';
import { createStatus, runAction } from '../feedback.js';
import { confirmDialog } from '../dialog.js';
import { contextSettingsArgs, contextTermsArgs, vocabularyFrom } from '../service_args.js';
import { knownLabel } from './labels.js';

const MODES = ['automatic', 'review', 'manual'];
const STATUS_ORDER = ['proposed', 'accepted', 'rejected'];

export function vocabularyCard(ctx) {
  const { api, t } = ctx;
  let vocabulary = vocabularyFrom(null);

  const enabled = checkbox(t('vocabulary.enabled'), 'context_enabled');
  const mode = select('context_mode', MODES.map((name) => [name, t(`vocabulary.mode_${name}`)]), 'review');
  const save = h('button', { type: 'submit', class: 'primary', text: t('common.save') });
  const status = createStatus();
  status.element.dataset.testid = 'vocabulary-status';
  const settingsForm = h('form', { class: 'vocabulary-settings', novalidate: true },
    enabled,
    field(t('vocabulary.mode'), mode, t('vocabulary.mode_hint')),
    h('div', { class: 'actions' }, save, status.element),
  );

  const list = h('ul', { class: 'term-list', 'aria-label': t('vocabulary.terms'), 'data-testid': 'term-list' });
  const listStatus = createStatus();
  listStatus.element.dataset.testid = 'terms-status';
  const values = h('textarea', { name: 'values', rows: '3', spellcheck: 'false' });
  const valuesField = field(t('vocabulary.add_label'), values, t('vocabulary.add_hint'));
  const add = h('button', { type: 'submit', class: 'primary', text: t('vocabulary.add'), 'data-testid': 'terms-add' });
  const addStatus = createStatus();
  addStatus.element.dataset.testid = 'terms-add-status';
  const addForm = h('form', { class: 'subcard', novalidate: true },
    valuesField,
    h('div', { class: 'actions' }, add, addStatus.element),
  );

  const element = h('section', { class: 'card wide', id: 'vocabulary', 'aria-labelledby': 'vocabulary-title' },
    h('h2', { id: 'vocabulary-title', text: t('vocabulary.title') }),
    settingsForm,
    h('h3', { text: t('vocabulary.terms') }),
    list,
    listStatus.element,
    addForm,
  );

  const statusLabel = (value) => knownLabel(t, 'vocabulary.status_', value);

  function render() {
    enabled.input.checked = vocabulary.enabled;
    mode.value = vocabulary.mode;
    const terms = [...vocabulary.terms].sort((a, b) => rank(a.status) - rank(b.status));
    replaceRows(list, terms.map((term) => {
      const rowStatus = createStatus('inline');
      const buttons = [];
      if (term.status !== 'accepted') buttons.push(termButton(t('vocabulary.accept'), t('vocabulary.accept_named', { value: term.value }), rowStatus,
        () => api.invoke('set_context_term_status', { ids: [term.id], status: 'accepted' })));
      if (term.status !== 'rejected') buttons.push(termButton(t('vocabulary.reject'), t('vocabulary.reject_named', { value: term.value }), rowStatus,
        () => api.invoke('set_context_term_status', { ids: [term.id], status: 'rejected' })));
      const remove = h('button', { type: 'button', class: 'secondary small', text: t('instructions.delete'), 'aria-label': t('vocabulary.delete_named', { value: term.value }) });
      remove.addEventListener('click', async () => {
        const confirmed = await confirmDialog({
          title: t('vocabulary.delete_title'),
          body: [h('p', { text: t('vocabulary.delete_body', { value: term.value }) })],
          confirmText: t('instructions.delete'),
          cancelText: t('common.cancel'),
          danger: true,
        });
        if (confirmed) await change(rowStatus, [remove], () => api.invoke('delete_context_term', { termId: term.id }));
      });
      buttons.push(remove);
      return h('li', { class: 'term', 'data-term': term.id, 'data-status': term.status, 'data-key': term.id },
        h('span', { class: 'term-value', text: term.value }),
        h('span', { class: `tag term-status ${term.status}`, text: statusLabel(term.status) }),
        term.scope ? h('span', { class: 'muted', text: knownLabel(t, 'scope.', term.scope) }) : null,
        rowStatus.element,
        h('span', { class: 'item-actions' }, buttons));
    }), values);
  }

  function rank(value) {
    const index = STATUS_ORDER.indexOf(value);
    return index < 0 ? STATUS_ORDER.length : index;
  }

  function termButton(label, ariaLabel, rowStatus, work) {
    const button = h('button', { type: 'button', class: 'secondary small', text: label, 'aria-label': ariaLabel });
    button.addEventListener('click', () => change(rowStatus, [button], work));
    return button;
  }

  // Runs a change and shows the vocabulary after it: the one the service
  // answered, or a fresh read when the answer is something else.
  async function change(where, controls, work, okText) {
    const result = await runAction({ controls, status: where, busyText: t('common.saving'), okText, work });
    if (!result.ok) return result;
    await show(result.value);
    return result;
  }

  async function show(answer) {
    if (answer && typeof answer === 'object' && answer.state && Array.isArray(answer.state.terms)) {
      vocabulary = vocabularyFrom(answer);
      render();
    } else {
      await load({ quiet: true });
    }
  }

  settingsForm.addEventListener('submit', (event) => {
    event.preventDefault();
    change(status, [save], () => api.invoke('set_context_settings', contextSettingsArgs(enabled.input.checked, mode.value)), t('common.saved'));
  });

  addForm.addEventListener('submit', async (event) => {
    event.preventDefault();
    valuesField.clearError();
    const args = contextTermsArgs(values.value);
    if (args.values.length === 0) {
      valuesField.showError(t('input.required'));
      values.focus();
      return;
    }
    const result = await change(addStatus, [add], () => api.invoke('add_context_terms', args), t('vocabulary.added', { count: args.values.length }));
    if (result.ok) values.value = '';
  });

  async function load({ quiet = false } = {}) {
    if (!quiet) listStatus.busy(t('common.loading'));
    try {
      vocabulary = vocabularyFrom(await api.invoke('get_context_vocabulary'));
      listStatus.clear();
      if (vocabulary.terms.length === 0) listStatus.info(t('vocabulary.none'));
    } catch (error) {
      listStatus.fail(error);
    }
    render();
  }

  return { element, load };
}
