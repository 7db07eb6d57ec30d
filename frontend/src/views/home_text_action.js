// The last text action: a trigger (a shortcut or a SpeechMike button) sends
// the selection of the window in front to the service with the text-action
// profile and pastes the answer in its place; this card follows its events.
// It offers no button of its own: a click here would make this window the
// one in front, and the answer would be pasted back into it.

import { h } from '../dom.js';
import { excerpt, formatDuration } from '../format.js';

export function textActionCard(ctx) {
  const { t, store } = ctx;
  const state = h('p', { class: 'injection', 'aria-live': 'polite', 'data-testid': 'text-action-state' });
  const output = h('p', { class: 'result-text', 'data-testid': 'text-action-output' });

  const element = h('section', { class: 'card text-action-card', 'aria-labelledby': 'home-text-action-title' },
    h('h2', { id: 'home-text-action-title', text: t('text_action.title') }),
    h('p', { class: 'muted', text: t('text_action.intro') }),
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
