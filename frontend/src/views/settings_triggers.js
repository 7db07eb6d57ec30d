// Triggers: which profile a double tap of Shift or Ctrl and each SpeechMike
// button dictate with, and the profile of the primary trigger.

import { h, field, onCommit, select, setOptions } from '../dom.js';
import { createStatus, runAction } from '../feedback.js';
import { profileIdFrom, profileMapArgs } from '../args.js';
import { profileOptions } from '../profiles.js';

export const DOUBLE_TAP_KEYS = ['shift', 'ctrl'];
export const SPEECHMIKE_BUTTONS = [
  'REC', 'STOP', 'PLAY', 'FORWARD', 'REWIND', 'F1', 'F2', 'F3', 'F4', 'COMMAND',
  'EOL_PRIO', 'INS_OVR', 'INSTR', 'SCAN_END', 'SCAN_SUCCESS',
];

function profileMapGroup(ctx, { id, title, names, labelOf, getter, setter }) {
  const { api, t, profiles } = ctx;
  let stored = {};
  const selects = {};
  const rows = names.map((name) => {
    const input = select(`${id}-${name}`, [['', t('common.none')]], '');
    input.dataset.key = name;
    selects[name] = input;
    return field(labelOf(name), input);
  });
  const status = createStatus();
  const save = h('button', { type: 'submit', class: 'primary', text: t('common.save') });
  const form = h('form', { class: 'subcard', id, 'aria-labelledby': `${id}-title`, novalidate: true },
    h('h3', { id: `${id}-title`, text: title }),
    h('div', { class: names.length > 4 ? 'three-columns' : 'two-columns' }, rows),
    h('div', { class: 'actions' }, save, status.element),
  );

  function render() {
    for (const name of names) {
      const current = Number.isSafeInteger(stored[name]) ? stored[name] : null;
      setOptions(selects[name], profileOptions(profiles.list, t('common.none'), current), current === null ? '' : String(current));
    }
  }

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const chosen = Object.fromEntries(names.map((name) => [name, selects[name].value]));
    const args = profileMapArgs(chosen);
    const result = await runAction({
      controls: [save],
      status,
      busyText: t('common.saving'),
      okText: t('common.saved'),
      work: () => api.invoke(setter, args),
    });
    if (result.ok) stored = args.mapping;
  });

  async function load() {
    status.busy(t('common.loading'));
    try {
      const map = await api.invoke(getter);
      stored = map && typeof map === 'object' ? map : {};
      status.clear();
    } catch (error) {
      status.fail(error);
    }
    render();
  }

  return { element: form, load, render };
}

export function triggersCard(ctx) {
  const { api, t, profiles } = ctx;
  let primary = null;
  const doubleTap = profileMapGroup(ctx, {
    id: 'double-tap',
    title: t('triggers.double_tap'),
    names: DOUBLE_TAP_KEYS,
    labelOf: (name) => t(`triggers.key_${name}`),
    getter: 'get_double_tap_profile_map',
    setter: 'set_double_tap_profile_map',
  });
  const speechmike = profileMapGroup(ctx, {
    id: 'speechmike-map',
    title: t('triggers.speechmike'),
    names: SPEECHMIKE_BUTTONS,
    labelOf: (name) => name,
    getter: 'get_speechmike_profile_map',
    setter: 'set_speechmike_profile_map',
  });

  const primarySelect = select('primary_trigger_profile', [['', t('common.none')]], '');
  const primaryStatus = createStatus();
  const renderPrimary = () => setOptions(primarySelect, profileOptions(profiles.list, t('common.none'), primary),
    primary === null ? '' : String(primary));
  onCommit(primarySelect, async (value) => {
    const chosen = profileIdFrom(value);
    const result = await runAction({
      controls: [primarySelect],
      status: primaryStatus,
      busyText: t('common.saving'),
      okText: t('common.saved'),
      work: () => api.invoke('set_primary_trigger_profile_id', { profileId: chosen }),
    });
    if (result.ok) primary = chosen;
    renderPrimary();
  });

  const element = h('section', { class: 'card wide', id: 'triggers', 'aria-labelledby': 'triggers-title' },
    h('h2', { id: 'triggers-title', text: t('triggers.title') }),
    h('div', { class: 'subcard' },
      field(t('triggers.primary'), primarySelect),
      primaryStatus.element),
    doubleTap.element,
    speechmike.element,
  );

  async function load() {
    const [value] = await Promise.allSettled([
      api.invoke('get_primary_trigger_profile_id'),
      profiles.load().catch(() => {}),
    ]);
    if (value.status === 'fulfilled') primary = Number.isSafeInteger(value.value) ? value.value : null;
    else primaryStatus.fail(value.reason);
    renderPrimary();
    await Promise.all([doubleTap.load(), speechmike.load()]);
  }

  function onPrimaryUpdated(payload) {
    primary = payload && Number.isSafeInteger(payload.profile_id) ? payload.profile_id : null;
    renderPrimary();
  }

  return { element, load, onPrimaryUpdated };
}
