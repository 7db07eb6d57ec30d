// The text action: the selection of the window in front is sent to the
// service with the text-action profile, and the answer pasted in its place.

import { h } from '../dom.js';
import { createStatus, runAction } from '../feedback.js';
import { excerpt, formatDuration } from '../format.js';

export function textActionCard(ctx) {
  const { api, t, store } = ctx;
  const run = h('button', { type: 'button', class: 'secondary', text: t('text_action.run'), 'data-testid': 'text-action-run' });
  const status = createStatus();
  status.element.dataset.testid = 'text-action-status';
  const state = h('p', { class: 'injection', 'aria-live': 'polite', 'data-testid': 'text-action-state' });
  const output = h('p', { class: 'result-text', 'data-testid': 'text-action-output' });

  const element = h('section', { class: 'card text-action-card', 'aria-labelledby': 'home-text-action-title' },
    h('h2', { id: 'home-text-action-title', text: t('text_action.title') }),
    h('p', { class: 'muted', text: t('text_action.intro') }),
    h('div', { class: 'actions' }, run),
    status.element,
    state,
    output,
  );

  function render(action) {
    output.textContent = action?.output ? excerpt(action.output, 400) : '';
    state.dataset.kind = '';
    if (!action) {
      state.textContent = '';
    } else if (action.state === 'started') {
      state.textContent = t('text_action.started');
    } else if (action.state === 'error') {
      state.dataset.kind = 'error';
      state.textContent = t('text_action.failed', { message: action.error || '–' });
    } else if (action.injectError) {
      state.dataset.kind = 'error';
      state.textContent = t('text_action.not_pasted', { message: action.injectError });
    } else {
      state.dataset.kind = 'ok';
      state.textContent = Number.isFinite(action.durationMs)
        ? t('text_action.done_in', { duration: formatDuration(action.durationMs / 1000, t.locale) })
        : t('text_action.done');
    }
  }

  run.addEventListener('click', () => runAction({
    controls: [run], status, busyText: t('text_action.running'),
    work: () => api.invoke('trigger_text_action'),
  }));

  let shown;
  store.subscribe((value) => {
    if (value.textAction === shown) return;
    shown = value.textAction;
    render(shown);
  });
  shown = store.get().textAction;
  render(shown);

  return { element };
}
