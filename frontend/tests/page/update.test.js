import { describe, expect, it } from 'vitest';
import { screenshot, text } from './harness.js';
import { usePages } from './setup.js';
import { BACKEND_CONFIG } from './fixtures.js';

const open = usePages();

const METADATA = {
  channel: 'beta',
  allowDowngrades: false,
  currentVersion: '0.2.67',
  version: '0.3.0-beta.2',
  date: '2026-12-20 10:00:00 +00:00:00',
  body: 'Nouvelle transcription des fichiers.\nCorrections du badge.',
  rawJson: { version: '0.3.0-beta.2' },
};

async function openSettings(options) {
  const handle = await open(options);
  await handle.page.click('#tab-avance');
  await expect.poll(() => handle.page.locator('#service input[name="device_id"]').inputValue()).toBe(BACKEND_CONFIG.device_id);
  await expect.poll(() => handle.page.locator('#update-settings select[name="channel"]').inputValue()).toBe('stable');
  return handle;
}

describe('updates', () => {
  it('checks the chosen channel, installs with progress and shows the result', async () => {
    const { page, fake } = await openSettings({
      answers: { updater_check_channel: { value: METADATA }, updater_install_channel: { hold: true } },
    });
    await page.selectOption('#update-settings select[name="channel"]', 'beta');
    await page.click('[data-testid="update-check"]');
    await expect.poll(() => text(page, '[data-testid="update-check-status"]')).toBe('Version 0.3.0-beta.2 disponible.');
    expect(await fake.lastArgs('updater_check_channel')).toEqual({ channel: 'beta', allowDowngrades: false });
    expect(await text(page, '[data-testid="update-offer"] .update-version')).toBe('Version 0.3.0-beta.2 disponible — version actuelle 0.2.67.');
    expect(await text(page, '[data-testid="update-offer"] .notes-text')).toBe('Nouvelle transcription des fichiers.\nCorrections du badge.');
    expect(await text(page, '[data-testid="update-offer"] .update-version + .muted')).toBe('Publiée le 20 déc. 2026, 11:00');
    // Checking does not store the channel; saving does.
    expect(await fake.calls('set_update_settings')).toEqual([]);

    await page.click('[data-testid="update-install"]');
    await fake.waitForCall('updater_install_channel');
    expect(await fake.lastArgs('updater_install_channel')).toBeNull();
    expect(await page.isDisabled('[data-testid="update-install"]')).toBe(true);
    expect(await page.isDisabled('[data-testid="update-check"]')).toBe(true);
    await fake.emit('updater_download_event', { event: 'Started', data: { contentLength: 4 * 1024 * 1024 } });
    await fake.emit('updater_download_event', { event: 'Progress', data: { chunkLength: 1024 * 1024 } });
    await fake.emit('updater_download_event', { event: 'Progress', data: { chunkLength: 1024 * 1024 } });
    expect((await text(page, '[data-testid="update-progress-text"]')).replace(/\u202f|\u00a0/g, ' ')).toBe('Téléchargé : 2,0 Mo sur 4,0 Mo');
    expect(await page.evaluate(() => {
      const bar = document.querySelector('[data-testid="update-progress"]');
      return [bar.hidden, bar.value, bar.max];
    })).toEqual([false, 2 * 1024 * 1024, 4 * 1024 * 1024]);
    await page.locator('#update-settings').scrollIntoViewIfNeeded();
    await screenshot(page, 'avance-update-progress');
    await fake.emit('updater_download_event', { event: 'Finished' });
    expect(await text(page, '[data-testid="update-progress-text"]')).toBe('Téléchargement terminé\u00a0: vérification de la signature et installation…');

    await fake.release('updater_install_channel', { value: null });
    await expect.poll(() => text(page, '[data-testid="update-install-status"]')).toBe('Mise à jour installée. Redémarrez Murmaline pour l’utiliser.');
    expect(await page.isDisabled('[data-testid="update-install"]')).toBe(true);
  });

  it('says when the channel is up to date and keeps a failed install ready for another attempt', async () => {
    const { page, fake } = await openSettings({
      answers: {
        updater_check_channel: { value: null },
        updater_install_channel: { error: 'Failed to install update: signature mismatch' },
      },
    });
    await page.check('#update-settings input[name="allow_downgrades"]');
    await page.click('[data-testid="update-check"]');
    await expect.poll(() => text(page, '[data-testid="update-check-status"]')).toBe('Murmaline est à jour (canal Stable).');
    expect(await fake.lastArgs('updater_check_channel')).toEqual({ channel: 'stable', allowDowngrades: true });
    expect(await page.isHidden('[data-testid="update-offer"]')).toBe(true);

    await fake.setAnswer('updater_check_channel', { error: 'Failed to check updates: connection refused' });
    await page.click('[data-testid="update-check"]');
    await expect.poll(() => text(page, '[data-testid="update-check-status"]')).toBe('Failed to check updates: connection refused');
    expect(await page.getAttribute('[data-testid="update-check-status"]', 'data-kind')).toBe('error');

    await fake.setAnswer('updater_check_channel', { value: { ...METADATA, channel: 'stable', date: null, body: null } });
    await page.click('[data-testid="update-check"]');
    await expect.poll(() => text(page, '[data-testid="update-install"]')).toBe('Installer la version 0.3.0-beta.2');
    // Without a date or notes the offer shows neither.
    expect(await page.locator('[data-testid="update-offer"] .release-notes').count()).toBe(0);
    expect(await text(page, '[data-testid="update-offer"]')).not.toContain('Publiée');
    expect(await text(page, '[data-testid="update-offer"]')).not.toContain('null');
    await page.click('[data-testid="update-install"]');
    await expect.poll(() => text(page, '[data-testid="update-install-status"]')).toBe('Failed to install update: signature mismatch');
    expect(await page.isEnabled('[data-testid="update-install"]')).toBe(true);
    expect(await text(page, '[data-testid="update-install"]')).toBe('Réessayer l’installation');
    // Download events outside an installation change nothing.
    await fake.emit('updater_download_event', { event: 'Progress', data: { chunkLength: 10 } });
    expect(await page.isHidden('[data-testid="update-progress"]')).toBe(true);
  });
});

describe('account sign-in', () => {
  it('requests a code, redeems it and saves the configuration with the new key', async () => {
    const { page, fake } = await openSettings({
      answers: {
        request_account_login_code: { value: { status: 'sent' } },
        redeem_activation_code: { value: { api_key: 'mk-device-token-9', device_id: BACKEND_CONFIG.device_id, client_name: 'Cabinet' } },
      },
    });
    await page.fill('#sign-in input[name="email"]', 'not-an-address');
    await page.click('[data-testid="sign-in-request"]');
    expect(await text(page, '#sign-in .field-message:not([hidden])')).toBe('Saisissez une adresse e-mail valide.');
    expect(await fake.calls('request_account_login_code')).toEqual([]);

    await page.fill('#sign-in input[name="email"]', ' dr.martin@example.test ');
    await page.press('#sign-in input[name="email"]', 'Enter');
    await expect.poll(() => text(page, '[data-testid="sign-in-status"]')).toBe('Code envoyé à dr.martin@example.test.');
    expect(await fake.lastArgs('request_account_login_code')).toEqual({
      baseUrl: BACKEND_CONFIG.base_url, email: 'dr.martin@example.test', deviceLabel: 'poste-accueil', platform: 'desktop-linux',
    });
    // Enter in the sign-in card never saves the service card.
    expect(await fake.calls('set_backend_config')).toEqual([]);
    expect(await page.evaluate(() => document.activeElement?.name)).toBe('code');
    await page.locator('#sign-in').scrollIntoViewIfNeeded();
    await screenshot(page, 'avance-sign-in');

    await page.fill('#sign-in input[name="code"]', ' 482913 ');
    await page.click('[data-testid="sign-in-redeem"]');
    await expect.poll(() => text(page, '[data-testid="sign-in-status"]')).toBe('Connecté avec dr.martin@example.test. La clé de l’appareil est enregistrée.');
    expect(await fake.lastArgs('redeem_activation_code')).toEqual({
      baseUrl: BACKEND_CONFIG.base_url, code: '482913', deviceId: BACKEND_CONFIG.device_id, deviceLabel: 'poste-accueil', platform: 'desktop-linux',
    });
    expect((await fake.lastArgs('set_backend_config')).config).toEqual({ ...BACKEND_CONFIG, api_key: 'mk-device-token-9' });
    expect(await page.getAttribute('#service input[name="api_key"]', 'type')).toBe('password');
  });

  it('shows the service refusals where the user acted and a failed save after an accepted code', async () => {
    const { page, fake } = await openSettings({
      answers: {
        get_backend_config: { value: { ...BACKEND_CONFIG, base_url: '', api_key: '' } },
        request_account_login_code: { error: 'Unknown account' },
        redeem_activation_code: { value: { ok: true } },
        set_backend_config: { error: 'Failed to store API key in Keychain (exit status: 1)' },
      },
    });
    await page.fill('#sign-in input[name="email"]', 'dr.martin@example.test');
    await page.click('[data-testid="sign-in-request"]');
    await expect.poll(() => text(page, '[data-testid="sign-in-status"]')).toBe('Unknown account');
    // Without a typed address the code comes from the default service.
    expect((await fake.lastArgs('request_account_login_code')).baseUrl).toBe('https://api.murmaline.example');
    expect(await page.isHidden('#sign-in input[name="code"]')).toBe(true);

    await fake.setAnswer('request_account_login_code', { value: {} });
    await page.click('[data-testid="sign-in-request"]');
    await page.click('[data-testid="sign-in-redeem"]');
    expect(await text(page, '#sign-in .field-message:not([hidden])')).toBe('Ce champ est obligatoire.');
    expect(await fake.calls('redeem_activation_code')).toEqual([]);

    await page.fill('#sign-in input[name="code"]', '111');
    await page.click('[data-testid="sign-in-redeem"]');
    await expect.poll(() => text(page, '[data-testid="sign-in-status"]')).toBe('La réponse du service ne contient aucune clé pour cet appareil.');
    expect(await fake.calls('set_backend_config')).toEqual([]);

    await fake.setAnswer('redeem_activation_code', { value: { data: { device_token: 'tok-2' } } });
    await page.click('[data-testid="sign-in-redeem"]');
    await expect.poll(() => text(page, '[data-testid="sign-in-status"]')).toBe('Code accepté, mais la configuration n’a pas pu être enregistrée\u00a0: Failed to store API key in Keychain (exit status: 1)');
    expect((await fake.lastArgs('set_backend_config')).config.api_key).toBe('tok-2');

    await page.click('text=Changer d’adresse');
    expect(await page.isVisible('#sign-in input[name="email"]')).toBe(true);
  });

  it('withdraws the device key at the service only after confirmation', async () => {
    const { page, fake } = await openSettings({ answers: { revoke_current_device_token: { value: { status: 'revoked' } } } });
    await page.click('[data-testid="sign-in-revoke"]');
    await page.click('dialog >> text=Annuler');
    expect(await fake.calls('revoke_current_device_token')).toEqual([]);
    await page.click('[data-testid="sign-in-revoke"]');
    await page.click('dialog button.danger');
    await expect.poll(() => text(page, '[data-testid="sign-in-revoke-status"]')).toBe('Accès retiré\u00a0: la clé de cet appareil n’est plus acceptée par le service.');
    expect(await fake.lastArgs('revoke_current_device_token')).toBeNull();
    // The stored configuration is not touched.
    expect(await fake.calls('set_backend_config')).toEqual([]);

    await fake.setAnswer('revoke_current_device_token', { error: JSON.stringify({ type: 'backend_response', status: 401, message: 'Invalid API key', request_id: 'r-4' }) });
    await page.click('[data-testid="sign-in-revoke"]');
    await page.click('dialog button.danger');
    await expect.poll(() => text(page, '[data-testid="sign-in-revoke-status"]')).toBe('Invalid API key (r-4)');
  });
});
