// The service card: address, API key (masked unless the user reveals it),
// device label and the profiles of the three workflows.

import { h, setOptions } from '../dom.js';
import { createStatus, errorLine, runAction } from '../feedback.js';
import { backendConfigArgs } from '../args.js';
import { profileOptions } from '../profiles.js';
import { buildFields, onSubmit } from './settings_form.js';
import { signInCard } from './settings_sign_in.js';
import { knownLabel } from './labels.js';

const PROFILE_FIELDS = ['voice_profile_id', 'dual_profile_id', 'text_action_profile_id'];

export function serviceCard(ctx) {
  const { api, t, profiles } = ctx;
  let loaded = null;
  let defaultUrl = '';

  const { controls, elements } = buildFields([
    { name: 'base_url', label: t('service.base_url'), kind: 'text', placeholder: 'https://', hint: t('service.base_url_hint') },
    { name: 'api_key', label: t('service.api_key'), kind: 'password', hint: t('service.api_key_hint') },
    { name: 'device_label', label: t('service.device_label'), kind: 'text' },
    { name: 'voice_profile_id', label: t('service.voice_profile'), kind: 'select', options: [['', t('common.none')]] },
    { name: 'dual_profile_id', label: t('service.dual_profile'), kind: 'select', options: [['', t('common.none')]] },
    { name: 'text_action_profile_id', label: t('service.text_action_profile'), kind: 'select', options: [['', t('common.none')]] },
    { name: 'device_id', label: t('service.device_id'), kind: 'text', readonly: true },
    { name: 'device_platform', label: t('service.device_platform'), kind: 'text', readonly: true },
  ]);
  const keyInput = controls.api_key.input;
  const reveal = h('button', {
    type: 'button',
    class: 'secondary small',
    'aria-pressed': 'false',
    'aria-controls': keyInput.id,
    text: t('service.reveal'),
    'data-testid': 'reveal-key',
  });
  keyInput.after(reveal);
  const keyState = h('p', { class: 'muted', 'data-testid': 'key-state' });
  const status = createStatus();
  const testStatus = createStatus();
  const save = h('button', { type: 'submit', class: 'primary', text: t('common.save') });
  const testUrl = h('button', { type: 'button', class: 'secondary', text: t('service.test_url') });
  const health = h('button', { type: 'button', class: 'secondary', text: t('service.health') });

  const form = h('form', { class: 'card wide', id: 'service', 'aria-labelledby': 'service-title', novalidate: true },
    h('h2', { id: 'service-title', text: t('service.title') }),
    h('div', { class: 'two-columns' }, elements),
    keyState,
    h('div', { class: 'actions' }, save, status.element),
    h('div', { class: 'actions' }, testUrl, health, testStatus.element),
  );

  function setRevealed(revealed) {
    keyInput.type = revealed ? 'text' : 'password';
    reveal.setAttribute('aria-pressed', revealed ? 'true' : 'false');
    reveal.textContent = revealed ? t('service.hide') : t('service.reveal');
  }
  reveal.addEventListener('click', () => setRevealed(keyInput.type === 'password'));

  function showKeyPresent(present) {
    keyState.textContent = present ? t('service.key_present') : t('service.key_absent');
  }

  function fillProfileSelects() {
    for (const name of PROFILE_FIELDS) {
      const current = loaded ? loaded[name] : null;
      const input = controls[name].input;
      const chosen = input.value === '' ? current : Number(input.value);
      setOptions(input, profileOptions(profiles.list, t('common.none'), Number.isSafeInteger(chosen) ? chosen : null),
        Number.isSafeInteger(chosen) ? String(chosen) : '');
    }
  }

  function fill(config) {
    loaded = config;
    for (const name of ['base_url', 'api_key', 'device_label', 'device_id', 'device_platform'])
      controls[name].input.value = typeof config[name] === 'string' ? config[name] : '';
    for (const name of PROFILE_FIELDS) controls[name].input.value = '';
    fillProfileSelects();
    showKeyPresent(typeof config.api_key === 'string' && config.api_key.trim() !== '');
  }

  const saveConfig = onSubmit(ctx, {
    form, controls, status, save, toArgs: backendConfigArgs, setter: 'set_backend_config',
    saved: async () => {
      // Another key or address may offer other profiles.
      profiles.load(true).catch(() => {});
      await reload(false);
    },
  });

  testUrl.addEventListener('click', () => {
    const typed = controls.base_url.input.value.trim();
    runAction({
      controls: [testUrl, health],
      status: testStatus,
      busyText: t('service.testing'),
      okText: (answer) => t('service.version', { version: versionText(answer) }),
      work: () => api.invoke('backend_get_version_for_url', { baseUrl: typed === '' ? defaultUrl : typed }),
    });
  });

  health.addEventListener('click', () => {
    runAction({
      controls: [testUrl, health],
      status: testStatus,
      busyText: t('service.testing'),
      okText: (answer) => t('service.healthy', { status: knownLabel(t, 'service.status_', answer && typeof answer.status === 'string' ? answer.status : 'ok') }),
      work: () => api.invoke('backend_health_check'),
    });
  });

  async function reload(showBusy = true) {
    if (showBusy) status.busy(t('common.loading'));
    const [config, fallback] = await Promise.allSettled([
      api.invoke('get_backend_config'),
      api.invoke('get_default_backend_url'),
    ]);
    if (fallback.status === 'fulfilled' && typeof fallback.value === 'string') {
      defaultUrl = fallback.value;
      controls.base_url.input.placeholder = defaultUrl;
      const hint = controls.base_url.wrapper.querySelector('.field-hint');
      if (hint) hint.textContent = t('service.base_url_default', { url: defaultUrl });
    }
    if (config.status === 'fulfilled' && config.value) {
      fill(config.value);
      if (showBusy) status.clear();
    } else if (config.status === 'rejected') status.fail(config.reason);
    try {
      await profiles.load();
    } catch {
      // The home view shows why the profiles are missing; the selects keep
      // the stored choices.
    }
    fillProfileSelects();
  }

  // Signing in fills the key (and the device the service names) into this
  // card and saves the whole configuration the usual way.
  const signIn = signInCard(ctx, {
    baseUrl: () => controls.base_url.input.value.trim() || defaultUrl,
    device: () => ({
      deviceId: controls.device_id.input.value,
      deviceLabel: controls.device_label.input.value,
      platform: controls.device_platform.input.value,
    }),
    store: async (credentials) => {
      controls.api_key.input.value = credentials.apiKey;
      if (credentials.deviceId) controls.device_id.input.value = credentials.deviceId;
      if (credentials.deviceLabel && controls.device_label.input.value.trim() === '') controls.device_label.input.value = credentials.deviceLabel;
      setRevealed(false);
      const result = await saveConfig();
      if (!result) return { ok: false, message: t('common.check_fields') };
      return result.ok ? { ok: true } : { ok: false, message: errorLine(result.error) };
    },
  });

  return {
    element: form,
    elements: [form, signIn.element],
    load: () => {
      setRevealed(false);
      signIn.reset();
      return reload(true);
    },
    onKeyPresent: showKeyPresent,
    hideKey: () => setRevealed(false),
  };
}

function versionText(answer) {
  if (typeof answer === 'string') return answer;
  if (answer && typeof answer.version === 'string') return answer.version;
  return JSON.stringify(answer);
}
