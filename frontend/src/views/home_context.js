// The dictation's context: the terms read around the text being dictated,
// that the service may use. The terms proposed for this dictation can be
// kept or left out; the account's permanent terms are only shown.

import { h, replaceRows } from '../dom.js';
import { createStatus, runAction } from '../feedback.js';
import { contextStatusLabel } from './labels.js';

export function contextCard(ctx) {
  const { api, t, store } = ctx;
  const summary = h('p', { class: 'muted', 'data-testid': 'context-state' });
  const terms = h('ul', { class: 'term-list', 'aria-label': t('context.terms'), 'data-testid': 'context-terms' });
  const permanent = h('p', { class: 'muted', 'data-testid': 'context-permanent' });
  const refresh = h('button', { type: 'button', class: 'secondary', text: t('context.refresh'), 'data-testid': 'context-refresh' });
  const status = createStatus();
  status.element.dataset.testid = 'context-status';

  const element = h('section', { class: 'card context-card', 'aria-labelledby': 'home-context-title' },
    h('h2', { id: 'home-context-title', text: t('context.title') }),
    summary,
    terms,
    permanent,
    h('div', { class: 'actions' }, refresh, status.element),
  );

  function render(context) {
    refresh.disabled = !context;
    if (!context) {
      summary.textContent = t('context.none');
      terms.replaceChildren();
      permanent.textContent = '';
      return;
    }
    summary.textContent = t('context.state', { status: contextStatusLabel(t, context.status) });
    if (context.transientTerms.length === 0) summary.textContent += ` ${t('context.no_terms')}`;
    const editable = context.status !== 'frozen';
    replaceRows(terms, context.transientTerms.map((term) => termItem(term, editable)), refresh);
    permanent.textContent = context.permanentTerms.length > 0
      ? t('context.permanent', { terms: context.permanentTerms.map((term) => term.value).join(', ') })
      : '';
  }

  function termItem(term, editable) {
    const id = typeof term.id === 'string' ? term.id : null;
    const state = ['included', 'excluded'].includes(term.status) ? term.status : 'proposed';
    const keep = h('button', {
      type: 'button', class: 'secondary small', text: t('context.include'),
      'aria-label': t('context.include_term', { term: term.value }), 'aria-pressed': state === 'included' ? 'true' : 'false',
      disabled: !editable || id === null || state === 'included',
    });
    const leave = h('button', {
      type: 'button', class: 'secondary small', text: t('context.exclude'),
      'aria-label': t('context.exclude_term', { term: term.value }), 'aria-pressed': state === 'excluded' ? 'true' : 'false',
      disabled: !editable || id === null || state === 'excluded',
    });
    const choose = (wanted) => async () => {
      const result = await runAction({
        controls: [keep, leave], status,
        work: () => api.invoke('set_dictation_context_term_status', { ids: [id], status: wanted }),
      });
      if (result.ok) store.dispatch({ type: 'dictation_context_session', payload: result.value });
    };
    keep.addEventListener('click', choose('included'));
    leave.addEventListener('click', choose('excluded'));
    return h('li', { class: `term term-${state}`, 'data-term': id ?? '', 'data-key': id ?? term.value },
      h('span', { class: 'term-value', text: term.value }),
      h('span', { class: 'tag', text: t(`context.term_${state}`) }),
      keep, leave);
  }

  refresh.addEventListener('click', async () => {
    const result = await runAction({
      controls: [refresh], status, busyText: t('context.refreshing'), okText: t('context.refreshed'),
      work: () => api.invoke('refresh_dictation_context_session'),
    });
    if (result.ok) store.dispatch({ type: 'dictation_context_session', payload: result.value });
  });

  let shown;
  store.subscribe((value) => {
    if (value.context === shown) return;
    shown = value.context;
    render(shown);
  });
  shown = store.get().context;
  render(shown);

  async function load() {
    try {
      const session = await api.invoke('get_dictation_context_session');
      store.dispatch({ type: 'dictation_context_session', payload: session });
    } catch (error) {
      status.fail(error);
    }
  }

  return { element, load };
}
