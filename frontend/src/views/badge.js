// The badge window: the dictation's state and live level on a transparent
// background. Dragging the grip (or the badge, once the pointer has moved a
// little) moves the window; a click brings the main window forward.

import { h, setText } from '../dom.js';
import { levelToMeter } from '../format.js';
import { stateLabel } from './labels.js';

// Pointer travel, in CSS pixels, after which a press on the badge becomes a
// drag instead of a click.
export const DRAG_THRESHOLD = 4;

export function mountBadge(root, ctx) {
  const { api, t, store } = ctx;
  const dot = h('span', { class: 'state-dot', 'aria-hidden': 'true' });
  const label = h('span', { class: 'badge-label', 'data-testid': 'badge-state' });
  const bars = Array.from({ length: 5 }, () => h('span', { class: 'bar' }));
  const level = h('span', { class: 'badge-level', 'aria-hidden': 'true', 'data-testid': 'badge-level' }, bars);
  const grip = h('span', { class: 'badge-grip', title: t('badge.move'), 'aria-hidden': 'true', 'data-testid': 'badge-grip' });
  const body = h('button', { type: 'button', class: 'badge-body', title: t('badge.open') }, dot, level, label);
  // What a screen reader says of the badge: the state (with the failure, in
  // the error state) as it changes, and whether the main window could open.
  const announce = h('span', { class: 'visually-hidden', role: 'status', 'aria-live': 'polite', 'aria-atomic': 'true', 'data-testid': 'badge-announce' });
  const error = h('span', { class: 'visually-hidden', role: 'alert', 'data-testid': 'badge-open-error' });
  const detail = h('span', { class: 'visually-hidden', id: 'badge-failure', 'aria-hidden': 'true' });
  root.append(h('div', { class: 'badge', 'data-testid': 'badge' }, grip, body, announce, error, detail));

  const startDrag = () => {
    api.invoke('badge_start_drag').catch((reason) => console.warn('badge drag failed', reason));
  };

  grip.addEventListener('mousedown', (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    startDrag();
  });

  // A press on the badge itself is a click until the pointer travels; then
  // the window is dragged and the click that follows is dropped.
  let press = null;
  body.addEventListener('mousedown', (event) => {
    if (event.button !== 0) return;
    press = { x: event.screenX, y: event.screenY, dragged: false };
  });
  body.addEventListener('mousemove', (event) => {
    if (!press || press.dragged || (event.buttons & 1) === 0) return;
    if (Math.hypot(event.screenX - press.x, event.screenY - press.y) < DRAG_THRESHOLD) return;
    press.dragged = true;
    startDrag();
  });
  body.addEventListener('click', () => {
    const dragged = press?.dragged === true;
    press = null;
    if (dragged) return;
    api.invoke('focus_main_window').then(
      () => {
        setText(error, '');
      },
      (reason) => {
        setText(error, t('badge.open_failed'));
        console.warn('focus_main_window failed', reason);
      },
    );
  });

  function render(value) {
    root.dataset.state = value.state;
    dot.dataset.state = value.state;
    const state = stateLabel(t, value.state);
    const failure = value.state === 'error' && value.error ? value.error.message : '';
    setText(label, state);
    setText(announce, failure ? t('badge.failed', { state, message: failure }) : state);
    body.setAttribute('aria-label', t('badge.name', { state, action: t('badge.open') }));
    setText(detail, failure);
    if (failure) body.setAttribute('aria-describedby', detail.id);
    else body.removeAttribute('aria-describedby');
    const fill = value.state === 'recording' && value.level ? levelToMeter(value.level.rms) : 0;
    bars.forEach((bar, index) => bar.classList.toggle('on', fill > index / bars.length + 0.001));
    // While recording the level bars stand in for the state dot.
    level.hidden = value.state !== 'recording';
    dot.hidden = value.state === 'recording';
    body.title = value.state === 'error' && value.error ? value.error.message : t('badge.open');
  }

  store.subscribe(render);
  render(store.get());

  async function load() {
    try {
      store.dispatch({ type: 'recording_state', payload: await api.invoke('get_recording_state') });
    } catch (reason) {
      console.warn('get_recording_state failed', reason);
    }
  }
  return { load };
}
