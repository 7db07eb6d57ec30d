import { describe, expect, it } from 'vitest';
import { screenshot, text } from './harness.js';
import { usePages } from './setup.js';
import { BACKEND_CONFIG } from './fixtures.js';

const open = usePages();

async function openSettings(options) {
  const handle = await open(options);
  await handle.page.click('#tab-avance');
  await expect.poll(() => handle.page.locator('#service input[name="base_url"]').inputValue()).toBe(BACKEND_CONFIG.base_url);
  await expect.poll(() => handle.page.locator('#service select[name="voice_profile_id"] option').count()).toBe(3);
  return handle;
}

const status = (form) => `${form} .actions [role="status"]`;

describe('avance', () => {
  it('keeps the API key masked until revealed and saves the whole service configuration', async () => {
    const { page, fake } = await openSettings();
    const key = page.locator('#service input[name="api_key"]');
    expect(await key.getAttribute('type')).toBe('password');
    expect(await key.inputValue()).toBe(BACKEND_CONFIG.api_key);
    expect(await text(page, '[data-testid="key-state"]')).toBe('Une clé API est enregistrée.');
    expect(await text(page, '#service .field-hint')).toBe('Laissez vide pour l’adresse par défaut (https://api.murmaline.example).');
    await screenshot(page, 'avance');
    await screenshot(page, 'avance-full', { fullPage: true });

    await page.click('[data-testid="reveal-key"]');
    expect(await key.getAttribute('type')).toBe('text');
    expect(await page.getAttribute('[data-testid="reveal-key"]', 'aria-pressed')).toBe('true');

    await page.fill('#service input[name="base_url"]', '  https://eu.example.test ');
    await key.fill('sk-new-key');
    await page.fill('#service input[name="device_label"]', 'cabinet-2');
    await page.selectOption('#service select[name="dual_profile_id"]', '12');
    await page.selectOption('#service select[name="voice_profile_id"]', '');
    await page.click('#service button[type="submit"]');
    await expect.poll(() => text(page, status('#service'))).toBe('Modifications enregistrées.');
    expect(await fake.lastArgs('set_backend_config')).toEqual({
      config: {
        base_url: 'https://eu.example.test',
        api_key: 'sk-new-key',
        device_id: BACKEND_CONFIG.device_id,
        device_platform: 'desktop-linux',
        device_label: 'cabinet-2',
        voice_profile_id: null,
        dual_profile_id: 12,
        text_action_profile_id: 12,
      },
    });
    // The card reads the configuration back once it is stored.
    await expect.poll(async () => (await fake.calls('get_backend_config')).length).toBe(2);

    await fake.emit('backend_config_updated', { api_key_present: false });
    expect(await text(page, '[data-testid="key-state"]')).toBe('Aucune clé API n’est enregistrée.');

    // Leaving the section masks the key again.
    await page.click('#tab-accueil');
    await page.click('#tab-avance');
    await expect.poll(() => key.getAttribute('type')).toBe('password');
  });

  it('shows a keychain failure at the service card and tests the typed or default address', async () => {
    const { page, fake } = await openSettings({
      answers: { set_backend_config: { error: 'Failed to store API key in Keychain (exit status: 1; stderr: no keyring)' } },
    });
    await page.click('#service button[type="submit"]');
    await expect.poll(() => text(page, status('#service'))).toBe('Failed to store API key in Keychain (exit status: 1; stderr: no keyring)');
    expect(await page.getAttribute(status('#service'), 'data-kind')).toBe('error');

    await page.fill('#service input[name="base_url"]', '');
    await page.click('text=Tester l’adresse');
    await expect.poll(() => fake.lastArgs('backend_get_version_for_url')).toEqual({ baseUrl: 'https://api.murmaline.example' });
    await expect.poll(() => text(page, '#service .actions:last-child [role="status"]')).toBe('Service joignable, version 4.2.0.');

    await page.click('text=Vérifier le service');
    await expect.poll(() => text(page, '#service .actions:last-child [role="status"]')).toBe('Le service répond\u00a0: disponible.');
    await fake.setAnswer('backend_health_check', { error: JSON.stringify({ message: 'Unauthorized', request_id: 'r-1', status: 401, type: 'backend_response' }) });
    await page.click('text=Vérifier le service');
    await expect.poll(() => text(page, '#service .actions:last-child [role="status"]')).toBe('Unauthorized (r-1)');
  });

  it('refuses a recording length out of range at its field and saves a good one', async () => {
    const { page, fake } = await openSettings();
    const seconds = page.locator('#recording-settings input[name="max_recording_seconds"]');
    await expect.poll(() => seconds.inputValue()).toBe('600');
    await seconds.fill('10');
    await page.click('#recording-settings button[type="submit"]');
    expect(await text(page, '#recording-settings .field-message:not([hidden])')).toBe('Cette valeur est hors des limites permises.');
    expect(await seconds.getAttribute('aria-invalid')).toBe('true');
    expect(await text(page, status('#recording-settings'))).toBe('Vérifiez les champs signalés.');
    expect(await fake.calls('set_recording_settings')).toEqual([]);

    await seconds.fill('120');
    await page.selectOption('#recording-settings select[name="audio_format"]', 'mp3');
    await page.click('#recording-settings button[type="submit"]');
    await expect.poll(() => text(page, status('#recording-settings'))).toBe('Modifications enregistrées.');
    expect(await fake.lastArgs('set_recording_settings')).toEqual({ settings: { audio_format: 'mp3', max_recording_seconds: 120 } });
    expect(await seconds.getAttribute('aria-invalid')).toBeNull();
  });

  it('saves history, sync and update settings with the records the back end expects', async () => {
    const { page, fake } = await openSettings();
    await expect.poll(() => page.locator('#history-settings input[name="retention_days"]').inputValue()).toBe('30');
    await page.uncheck('#history-settings input[name="save_audio"]');
    await page.fill('#history-settings input[name="retention_days"]', '');
    await page.click('#history-settings button[type="submit"]');
    await expect.poll(() => fake.lastArgs('set_history_settings')).toEqual({ settings: { enabled: true, save_audio: false } });

    await page.uncheck('#sync-settings input[name="enabled"]');
    await page.fill('#sync-settings input[name="retention_days"]', '14');
    await page.click('#sync-settings button[type="submit"]');
    await expect.poll(() => fake.lastArgs('set_sync_settings')).toEqual({ settings: { enabled: false, retention_days: 14 } });

    await page.selectOption('#update-settings select[name="channel"]', 'beta');
    await page.click('#update-settings button[type="submit"]');
    await expect.poll(() => fake.lastArgs('set_update_settings')).toEqual({ settings: { channel: 'beta' } });
    await expect.poll(() => text(page, status('#update-settings'))).toBe('Modifications enregistrées.');
  });

  it('shows a launch-at-login refusal and the settings the back end announces afterwards', async () => {
    const { page, fake } = await openSettings({
      answers: { set_startup_settings: { error: 'launch at login is disabled in development mode' } },
    });
    await page.check('#startup-settings input[name="launch_at_login"]');
    await page.selectOption('#startup-settings select[name="badge_visibility"]', 'dictation');
    await page.click('#startup-settings button[type="submit"]');
    await expect.poll(() => text(page, status('#startup-settings'))).toBe('launch at login is disabled in development mode');
    expect(await fake.lastArgs('set_startup_settings')).toEqual({
      settings: { minimize_to_tray_on_launch: false, close_to_tray: true, badge_visibility: 'dictation', launch_at_login: true },
    });
    await fake.emit('window_prefs_changed', { minimize_to_tray_on_launch: false, close_to_tray: true, badge_visibility: 'dictation', launch_at_login: false });
    expect(await page.isChecked('#startup-settings input[name="launch_at_login"]')).toBe(false);
    // With "only during a dictation" the main window hides the badge while idle.
    await expect.poll(() => fake.lastArgs('set_badge_visible')).toEqual({ visible: false });
  });

  it('lists the microphones and stores the system default as none', async () => {
    const { page, fake } = await openSettings({ answers: { get_audio_input_device: { value: 'Old Mic' } } });
    const device = page.locator('#audio-device select');
    await expect.poll(() => device.inputValue()).toBe('Old Mic');
    expect(await page.locator('#audio-device option').allInnerTexts()).toEqual(['Par défaut du système', 'Built-in Microphone', 'USB Headset', 'Old Mic (absent)']);
    await device.selectOption('');
    await page.click('#audio-device button[type="submit"]');
    await expect.poll(() => fake.lastArgs('set_audio_input_device')).toEqual({ device: null });
    await device.selectOption('USB Headset');
    await page.click('#audio-device button[type="submit"]');
    await expect.poll(() => fake.lastArgs('set_audio_input_device')).toEqual({ device: 'USB Headset' });

    await fake.setAnswer('list_audio_input_devices', { error: 'ALSA unavailable' });
    await page.click('text=Actualiser la liste');
    await expect.poll(() => text(page, status('#audio-device'))).toBe('ALSA unavailable');
  });

  it('maps double taps and SpeechMike buttons to profiles and follows the primary trigger profile', async () => {
    const { page, fake } = await openSettings();
    await expect.poll(() => page.locator('#double-tap select[data-key="shift"]').inputValue()).toBe('7');
    expect(await page.locator('#speechmike-map select[data-key="REC"]').inputValue()).toBe('12');

    await page.selectOption('#double-tap select[data-key="shift"]', '');
    await page.selectOption('#double-tap select[data-key="ctrl"]', '12');
    await page.click('#double-tap button[type="submit"]');
    await expect.poll(() => fake.lastArgs('set_double_tap_profile_map')).toEqual({ mapping: { ctrl: 12 } });

    await page.selectOption('#speechmike-map select[data-key="F1"]', '7');
    await page.click('#speechmike-map button[type="submit"]');
    await expect.poll(() => fake.lastArgs('set_speechmike_profile_map')).toEqual({ mapping: { REC: 12, F1: 7 } });

    await page.selectOption('select[name="primary_trigger_profile"]', '12');
    await expect.poll(() => fake.lastArgs('set_primary_trigger_profile_id')).toEqual({ profileId: 12 });
    await fake.emit('primary_trigger_profile_updated', { profile_id: 7 });
    expect(await page.locator('select[name="primary_trigger_profile"]').inputValue()).toBe('7');
    await fake.emit('primary_trigger_profile_updated', { profile_id: null });
    expect(await page.locator('select[name="primary_trigger_profile"]').inputValue()).toBe('');
  });

  it('shows the insertion settings only when advanced settings are on', async () => {
    const hidden = await openSettings();
    await expect.poll(() => hidden.fake.calls('is_advanced_settings_enabled')).toHaveLength(1);
    expect(await hidden.page.isHidden('#injection-settings')).toBe(true);
    expect(await hidden.fake.calls('get_advanced_settings')).toEqual([]);

    const { page, fake } = await openSettings({ answers: { is_advanced_settings_enabled: { value: true } } });
    await expect.poll(() => page.locator('#injection-settings input[name="paste_delay_ms"]').inputValue()).toBe('120');
    await page.fill('#injection-settings input[name="paste_delay_ms"]', '200');
    await page.selectOption('#injection-settings select[name="paste_shortcut"]', 'ctrl_v');
    await page.click('#injection-settings button[type="submit"]');
    await expect.poll(() => fake.lastArgs('set_advanced_settings')).toEqual({
      settings: { paste_delay_ms: 200, insert_delay_ms: 250, copy_delay_ms: 150, paste_shortcut: 'ctrl_v', inject_method: 'auto' },
    });
  });

  it('switches the language, keeps it for the next start and stays in the section', async () => {
    const { page, fake } = await openSettings();
    await page.selectOption('select[name="ui_locale"]', 'de');
    await expect.poll(() => text(page, '#tab-avance')).toBe('Einstellungen');
    expect(await fake.lastArgs('set_ui_locale')).toEqual({ locale: 'de' });
    expect(await page.getAttribute('html', 'lang')).toBe('de');
    expect(await page.evaluate(() => localStorage.getItem('murmaline.ui_locale'))).toBe('de');
    expect(await page.isVisible('#panel-avance')).toBe(true);
    await expect.poll(() => text(page, '#general [role="status"]')).toBe('Sprache gespeichert.');
    await expect.poll(() => page.locator('#service input[name="base_url"]').inputValue()).toBe(BACKEND_CONFIG.base_url);
    await screenshot(page, 'avance-de');
    await fake.emit('recording_state', { state: 'recording', timestamp_ms: 1_900_000_000_000 });
    expect(await page.locator('[data-testid="home-state"]').allTextContents()).toEqual(['Aufnahme']);

    await fake.setAnswer('set_ui_locale', { error: 'failed to open settings store: read-only' });
    await page.selectOption('select[name="ui_locale"]', 'en');
    await expect.poll(() => text(page, '#general [role="status"]')).toBe('failed to open settings store: read-only');
    expect(await text(page, '#tab-avance')).toBe('Einstellungen');
    expect(await page.locator('select[name="ui_locale"]').inputValue()).toBe('de');
  });

  it('shows the SpeechMike connection and the badge commands', async () => {
    const { page, fake } = await openSettings({ answers: { badge_center: { error: 'badge window is unavailable' } } });
    expect(await text(page, '[data-testid="speechmike-state"]')).toBe('Aucun SpeechMike connecté');
    await fake.emit('speechmike_status', true);
    expect(await text(page, '[data-testid="speechmike-state"]')).toBe('SpeechMike connecté');
    await page.click('text=Centrer le badge');
    await expect.poll(() => text(page, '#general [data-kind="error"]')).toBe('badge window is unavailable');
    await page.click('text=Afficher le badge');
    await expect.poll(() => fake.lastArgs('set_badge_visible')).toEqual({ visible: true });
  });
});
