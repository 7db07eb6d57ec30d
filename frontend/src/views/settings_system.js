// The system and permissions card: what this desktop allows the program to
// do (microphone, pasting, global keys), the buttons that ask for each access
// or open the desktop's settings, the log folder and the version running.

import { h, fill } from '../dom.js';
import { createStatus, runAction } from '../feedback.js';

const MICROPHONE_STATES = ['authorized', 'denied', 'restricted', 'not_determined'];

export function systemCard(ctx) {
  const { api, t } = ctx;
  const facts = h('dl', { class: 'facts', 'data-testid': 'system-facts' });
  const factsStatus = createStatus();
  factsStatus.element.dataset.testid = 'system-status';
  const actionStatus = createStatus();
  actionStatus.element.dataset.testid = 'system-action-status';
  const identity = h('p', { class: 'muted', 'data-testid': 'system-identity' });

  const button = (key, testid) => h('button', { type: 'button', class: 'secondary', text: t(key), 'data-testid': testid });
  const requestMicrophone = button('system.request_microphone', 'system-request-microphone');
  const microphoneSettings = button('system.microphone_settings', 'system-microphone-settings');
  const accessibilitySettings = button('system.accessibility_settings', 'system-accessibility-settings');
  const inputMonitoring = button('system.request_input_monitoring', 'system-request-input-monitoring');
  const logFolder = button('system.open_logs', 'system-open-logs');
  const refresh = h('button', { type: 'button', class: 'link', text: t('system.refresh'), 'data-testid': 'system-refresh' });
  const buttons = [requestMicrophone, microphoneSettings, accessibilitySettings, inputMonitoring, logFolder, refresh];

  const element = h('section', { class: 'card', id: 'system', 'aria-labelledby': 'system-title' },
    h('h2', { id: 'system-title', text: t('system.title') }),
    facts,
    factsStatus.element,
    h('div', { class: 'actions' }, requestMicrophone, microphoneSettings),
    h('div', { class: 'actions' }, accessibilitySettings, inputMonitoring),
    actionStatus.element,
    h('h3', { text: t('system.about') }),
    identity,
    h('div', { class: 'actions' }, logFolder, refresh),
  );

  const yesNo = (value, yes, no) => (value === true ? t(yes) : t(no));

  function renderCapabilities(capabilities) {
    const microphone = MICROPHONE_STATES.includes(capabilities.microphone_permission_status)
      ? capabilities.microphone_permission_status
      : (capabilities.microphone_permission_granted === true ? 'authorized' : 'unknown');
    const rows = [
      ['microphone', t('system.microphone'), t(`system.microphone_${microphone}`), microphone === 'authorized'],
      ['paste', t('system.paste'), yesNo(capabilities.accessibility_permission_granted, 'system.paste_trusted', 'system.paste_untrusted'), capabilities.accessibility_permission_granted === true],
      ['keys', t('system.keys'), yesNo(capabilities.input_monitoring_permission_granted, 'system.keys_granted', 'system.keys_missing'), capabilities.input_monitoring_permission_granted === true],
    ];
    fill(facts, rows.flatMap(([name, label, value, good]) => [
      h('dt', { text: label }),
      h('dd', { text: value, 'data-fact': name, 'data-ok': good ? 'true' : 'false' }),
    ]));
  }

  async function loadCapabilities() {
    factsStatus.busy(t('common.loading'));
    try {
      const capabilities = await api.invoke('get_platform_capabilities');
      renderCapabilities(capabilities && typeof capabilities === 'object' ? capabilities : {});
      factsStatus.clear();
    } catch (error) {
      facts.replaceChildren();
      factsStatus.fail(error);
    }
  }

  async function loadIdentity() {
    try {
      const answer = await api.invoke('get_runtime_identity');
      const known = (value) => (typeof value === 'string' && value.trim() !== '' ? value : null);
      const version = known(answer?.app_version) ?? '?';
      const build = [known(answer?.release_tag), known(answer?.git_sha)?.slice(0, 12), known(answer?.build_run_id)].filter(Boolean);
      identity.textContent = build.length > 0
        ? t('system.version_build', { version, build: build.join(' · ') })
        : t('system.version', { version });
    } catch (error) {
      identity.textContent = t('system.version_unknown');
      actionStatus.fail(error);
    }
  }

  // Each access request answers whether the access is there now; the card
  // reads every access again afterwards, as the desktop may have changed more.
  const ask = (control, command, grantedKey, missingKey) => control.addEventListener('click', async () => {
    const result = await runAction({
      controls: buttons, status: actionStatus, busyText: t('system.asking'),
      okText: (granted) => t(granted === true ? grantedKey : missingKey),
      work: () => api.invoke(command),
    });
    if (result.ok && result.value !== true) actionStatus.info(t(missingKey));
    await loadCapabilities();
  });
  ask(requestMicrophone, 'request_microphone_permission', 'system.microphone_granted', 'system.microphone_still_missing');
  ask(microphoneSettings, 'open_microphone_settings', 'system.microphone_granted', 'system.settings_opened');
  ask(accessibilitySettings, 'open_accessibility_settings', 'system.paste_granted', 'system.settings_opened');
  ask(inputMonitoring, 'request_input_monitoring_permission', 'system.keys_now_granted', 'system.keys_still_missing');

  logFolder.addEventListener('click', () => runAction({
    controls: [logFolder], status: actionStatus, okText: t('system.logs_opened'),
    work: () => api.invoke('open_log_folder'),
  }));
  refresh.addEventListener('click', () => {
    actionStatus.clear();
    loadCapabilities();
  });

  return { element, load: () => Promise.all([loadCapabilities(), loadIdentity()]) };
}
