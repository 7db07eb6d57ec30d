// "avance": the settings. Every card reads its values when the section is
// shown and saves on its own.

import { h, field, onCommit, select, setOptions } from '../dom.js';
import { createStatus, runAction } from '../feedback.js';
import {
  advancedSettingsArgs, audioDeviceArgs, historySettingsArgs, recordingSettingsArgs,
  startupSettingsArgs, syncSettingsArgs,
} from '../args.js';
import { LOCALES } from '../i18n.js';
import { settingsCard } from './settings_form.js';
import { serviceCard } from './settings_service.js';
import { triggersCard } from './settings_triggers.js';
import { updateCard } from './settings_update.js';
import { bugReportCard } from './settings_bug_report.js';
import { instructionsCard } from './settings_instructions.js';
import { macrosCard } from './settings_macros.js';
import { vocabularyCard } from './settings_vocabulary.js';
import { systemCard } from './settings_system.js';
import { syncActions } from './settings_sync.js';

// "cmd_v" is the desktop's own paste keys: Command+V on a Mac, Ctrl+V elsewhere.
function primaryPaste() {
  return /^Mac/.test(globalThis.navigator?.platform ?? '') ? 'Cmd+V' : 'Ctrl+V';
}

const LANGUAGE_NAMES = { fr: 'Français', nl: 'Nederlands', de: 'Deutsch', en: 'English' };

export function mountSettings(root, ctx) {
  const { t } = ctx;
  const general = generalCard(ctx);
  const service = serviceCard(ctx);
  const recording = settingsCard(ctx, {
    id: 'recording-settings',
    title: t('recording.title'),
    fieldList: [
      { name: 'audio_format', label: t('recording.format'), kind: 'select', options: [['ogg', 'Ogg/Opus'], ['mp3', 'MP3']] },
      { name: 'max_recording_seconds', label: t('recording.max_seconds'), kind: 'number', min: 30, max: 600, hint: t('recording.max_seconds_hint') },
    ],
    getter: 'get_recording_settings',
    setter: 'set_recording_settings',
    toArgs: recordingSettingsArgs,
  });
  const device = audioDeviceCard(ctx);
  const injection = settingsCard(ctx, {
    id: 'injection-settings',
    title: t('injection.title'),
    description: t('injection.description'),
    fieldList: [
      { name: 'paste_delay_ms', label: t('injection.paste_delay'), kind: 'number', min: 0 },
      { name: 'insert_delay_ms', label: t('injection.insert_delay'), kind: 'number', min: 0 },
      { name: 'copy_delay_ms', label: t('injection.copy_delay'), kind: 'number', min: 0 },
      { name: 'paste_shortcut', label: t('injection.paste_shortcut'), kind: 'select', options: [
        ['cmd_v', t('injection.shortcut_default', { keys: primaryPaste() })], ['ctrl_v', t('injection.shortcut_ctrl_v')],
        ['shift_insert', t('injection.shortcut_shift_insert')], ['wm_paste', t('injection.shortcut_wm_paste')]] },
      { name: 'inject_method', label: t('injection.method'), kind: 'select', options: [
        ['auto', t('injection.method_auto')], ['clipboard', t('injection.method_clipboard')]] },
    ],
    getter: 'get_advanced_settings',
    setter: 'set_advanced_settings',
    toArgs: advancedSettingsArgs,
  });
  injection.element.hidden = true;
  const history = settingsCard(ctx, {
    id: 'history-settings',
    title: t('history_settings.title'),
    fieldList: [
      { name: 'enabled', label: t('history_settings.enabled'), kind: 'check' },
      { name: 'save_audio', label: t('history_settings.save_audio'), kind: 'check' },
      { name: 'retention_days', label: t('history_settings.retention'), kind: 'number', min: 0, hint: t('history_settings.retention_hint') },
    ],
    getter: 'get_history_settings',
    setter: 'set_history_settings',
    toArgs: historySettingsArgs,
  });
  const sync = settingsCard(ctx, {
    id: 'sync-settings',
    title: t('sync.title'),
    fieldList: [
      { name: 'enabled', label: t('sync.enabled'), kind: 'check' },
      { name: 'retention_days', label: t('sync.retention'), kind: 'number', min: 1, max: 30, hint: t('sync.retention_hint') },
    ],
    getter: 'get_sync_settings',
    setter: 'set_sync_settings',
    toArgs: syncSettingsArgs,
    after: [syncActions(ctx).element],
  });
  const startup = settingsCard(ctx, {
    id: 'startup-settings',
    title: t('startup.title'),
    fieldList: [
      { name: 'launch_at_login', label: t('startup.launch_at_login'), kind: 'check' },
      { name: 'minimize_to_tray_on_launch', label: t('startup.minimized'), kind: 'check' },
      { name: 'close_to_tray', label: t('startup.close_to_tray'), kind: 'check' },
      { name: 'badge_visibility', label: t('startup.badge_visibility'), kind: 'select', options: [
        ['always', t('startup.badge_always')], ['dictation', t('startup.badge_dictation')]] },
    ],
    getter: 'get_startup_settings',
    setter: 'set_startup_settings',
    toArgs: startupSettingsArgs,
  });
  const update = updateCard(ctx);
  const triggers = triggersCard(ctx);
  const instructions = instructionsCard(ctx);
  const macros = macrosCard(ctx);
  const vocabulary = vocabularyCard(ctx);
  const bugReport = bugReportCard(ctx);
  const system = systemCard(ctx);

  const cards = [
    general.element, ...service.elements, recording.element, device.element, injection.element,
    history.element, sync.element, startup.element, update.element, triggers.element,
    instructions.element, macros.element, vocabulary.element, system.element, bugReport.element,
  ];
  const jump = jumpList(t, cards);
  root.append(jump, h('div', { class: 'cards' }, cards));

  async function showAdvanced() {
    try {
      injection.element.hidden = (await ctx.api.invoke('is_advanced_settings_enabled')) !== true;
    } catch {
      injection.element.hidden = true;
    }
    jump.sync();
    if (!injection.element.hidden) await injection.load();
  }

  return {
    load: () => Promise.all([
      general.load(), service.load(), recording.load(), device.load(), showAdvanced(),
      history.load(), sync.load(), startup.load(), update.load(), triggers.load(), instructions.load(), macros.load(), vocabulary.load(), system.load(), bugReport.load(),
    ]),
    hide: () => service.hideKey(),
    onKeyPresent: service.onKeyPresent,
    onStartupSettings: startup.fill,
    onPrimaryUpdated: triggers.onPrimaryUpdated,
    onSpeechMike: general.onSpeechMike,
    focusLanguage: general.focusLanguage,
    onUpdaterDownload: update.onDownloadEvent,
  };
}

// Buttons that bring one card of the long section into view.
function jumpList(t, cards) {
  const nav = h('nav', { class: 'jump-list', 'aria-label': t('settings.jump') });
  for (const card of cards) {
    const title = card.querySelector('h2');
    if (!title) continue;
    const button = h('button', { type: 'button', class: 'link', text: title.textContent, 'data-target': card.id });
    button.addEventListener('click', () => {
      card.scrollIntoView({ block: 'start' });
      if (!card.hasAttribute('tabindex')) card.setAttribute('tabindex', '-1');
      card.focus({ preventScroll: true });
    });
    nav.append(button);
  }
  const sync = () => {
    for (const button of nav.children) button.hidden = cards.find((card) => card.id === button.dataset.target)?.hidden === true;
  };
  nav.sync = sync;
  return nav;
}

function generalCard(ctx) {
  const { api, t } = ctx;
  const language = select('ui_locale', LOCALES.map((code) => [code, LANGUAGE_NAMES[code]]), t.locale);
  const languageStatus = createStatus();
  onCommit(language, async (chosen) => {
    const result = await runAction({
      controls: [language],
      status: languageStatus,
      busyText: t('common.saving'),
      work: () => api.invoke('set_ui_locale', { locale: chosen }),
    });
    if (result.ok) ctx.changeLocale(chosen);
    else language.value = t.locale;
  });

  const badgeStatus = createStatus();
  const showBadge = h('button', { type: 'button', class: 'secondary', text: t('general.show_badge') });
  const centerBadge = h('button', { type: 'button', class: 'secondary', text: t('general.center_badge') });
  showBadge.addEventListener('click', () => runAction({
    controls: [showBadge, centerBadge], status: badgeStatus, okText: t('general.badge_shown'),
    work: () => api.invoke('set_badge_visible', { visible: true }),
  }));
  centerBadge.addEventListener('click', () => runAction({
    controls: [showBadge, centerBadge], status: badgeStatus, okText: t('general.badge_centered'),
    work: () => api.invoke('badge_center'),
  }));

  const speechmike = h('p', { class: 'device-state', 'data-testid': 'speechmike-state' });
  const speechmikeStatus = createStatus();
  const renderSpeechMike = (connected) => {
    speechmike.dataset.connected = connected ? 'true' : 'false';
    speechmike.textContent = connected ? t('general.speechmike_connected') : t('general.speechmike_absent');
  };

  const element = h('section', { class: 'card', id: 'general', 'aria-labelledby': 'general-title' },
    h('h2', { id: 'general-title', text: t('general.title') }),
    field(t('general.language'), language, t('general.language_hint')),
    languageStatus.element,
    h('h3', { text: t('general.badge') }),
    h('div', { class: 'actions' }, showBadge, centerBadge),
    badgeStatus.element,
    h('h3', { text: 'SpeechMike' }),
    speechmike,
    speechmikeStatus.element,
  );

  async function load() {
    language.value = t.locale;
    try {
      renderSpeechMike((await api.invoke('get_speechmike_status')) === true);
      speechmikeStatus.clear();
    } catch (error) {
      speechmikeStatus.fail(error);
    }
  }

  return {
    element,
    load,
    onSpeechMike: renderSpeechMike,
    focusLanguage() {
      language.focus();
      // A live region says what is put in it after it exists, not what it
      // was created with.
      setTimeout(() => languageStatus.ok(t('general.language_saved')), 50);
    },
  };
}

function audioDeviceCard(ctx) {
  const { api, t } = ctx;
  let stored = null;
  let devices = [];
  const device = select('audio_input_device', [['', t('audio.system_default')]], '');
  const status = createStatus();
  const save = h('button', { type: 'submit', class: 'primary', text: t('common.save') });
  const refresh = h('button', { type: 'button', class: 'secondary', text: t('audio.refresh') });
  const element = h('form', { class: 'card', id: 'audio-device', 'aria-labelledby': 'audio-device-title', novalidate: true },
    h('h2', { id: 'audio-device-title', text: t('audio.title') }),
    field(t('audio.device'), device),
    h('div', { class: 'actions' }, save, refresh, status.element),
  );

  const render = () => {
    const options = [['', t('audio.system_default')], ...devices.map((name) => [name, name])];
    if (stored !== null && !devices.includes(stored)) options.push([stored, t('audio.missing_device', { name: stored })]);
    setOptions(device, options, stored ?? '');
  };

  element.addEventListener('submit', async (event) => {
    event.preventDefault();
    const args = audioDeviceArgs(device.value);
    const result = await runAction({
      controls: [save, refresh], status, busyText: t('common.saving'), okText: t('common.saved'),
      work: () => api.invoke('set_audio_input_device', args),
    });
    if (result.ok) stored = args.device;
    render();
  });

  async function load() {
    status.busy(t('audio.loading'));
    const [list, current] = await Promise.allSettled([
      api.invoke('list_audio_input_devices'),
      api.invoke('get_audio_input_device'),
    ]);
    devices = list.status === 'fulfilled' && Array.isArray(list.value) ? list.value.filter((name) => typeof name === 'string') : [];
    stored = current.status === 'fulfilled' && typeof current.value === 'string' ? current.value : null;
    render();
    const failed = [list, current].find((item) => item.status === 'rejected');
    if (failed) status.fail(failed.reason);
    else if (devices.length === 0) status.info(t('audio.none_found'));
    else status.clear();
  }
  refresh.addEventListener('click', load);

  return { element, load };
}
