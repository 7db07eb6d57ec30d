import { describe, expect, it } from 'vitest';
import { screenshot, text } from './harness.js';
import { usePages } from './setup.js';
import { BACKEND_CONFIG, CAPABILITIES } from './fixtures.js';

const open = usePages();

async function openSettings(options) {
  const handle = await open(options);
  await handle.page.click('#tab-avance');
  await expect.poll(() => handle.page.locator('#service input[name="base_url"]').inputValue()).toBe(BACKEND_CONFIG.base_url);
  await expect.poll(() => handle.page.locator('[data-testid="system-facts"] dd').count()).toBe(3);
  return handle;
}

const fact = (page, name) => text(page, `[data-testid="system-facts"] dd[data-fact="${name}"]`);

describe('system and permissions', () => {
  it('tells each access in plain words, asks for them and reads them again after each', async () => {
    const { page, fake } = await openSettings({
      answers: {
        request_microphone_permission: { value: true },
        request_input_monitoring_permission: { value: false },
        open_accessibility_settings: { value: false },
        open_microphone_settings: { value: true },
        open_log_folder: { value: null },
      },
    });
    expect(await fact(page, 'microphone')).toBe('Pas encore demandé');
    expect(await fact(page, 'paste')).toBe('Autorisé\u00a0: le texte dicté est collé là où vous écrivez');
    expect(await fact(page, 'keys')).toBe('Indisponibles\u00a0: le bureau n’autorise pas l’écoute du clavier');
    expect(await text(page, '[data-testid="system-identity"]')).toBe('Murmaline 0.2.67 (build 3f1c9a7e5b2d · 812)');
    await page.locator('#system').scrollIntoViewIfNeeded();
    await screenshot(page, 'avance-system');

    const reads = (await fake.calls('get_platform_capabilities')).length;
    await fake.setAnswer('get_platform_capabilities', { value: { ...CAPABILITIES, microphone_permission_granted: true, microphone_permission_status: 'authorized' } });
    await page.click('[data-testid="system-request-microphone"]');
    await expect.poll(() => text(page, '[data-testid="system-action-status"]')).toBe('Le micro est autorisé.');
    await expect.poll(() => fact(page, 'microphone')).toBe('Autorisé');
    expect(await fake.lastArgs('request_microphone_permission')).toBeNull();

    const cases = [
      ['system-request-input-monitoring', 'request_input_monitoring_permission', 'L’accès au clavier n’est pas accordé.'],
      ['system-accessibility-settings', 'open_accessibility_settings', 'Réglages du système ouverts. Revenez ici et actualisez après le changement.'],
      ['system-microphone-settings', 'open_microphone_settings', 'Le micro est autorisé.'],
    ];
    for (const [button, command, said] of cases) {
      await page.click(`[data-testid="${button}"]`);
      await expect.poll(() => text(page, '[data-testid="system-action-status"]')).toBe(said);
      expect(await fake.calls(command)).toHaveLength(1);
    }
    await expect.poll(async () => (await fake.calls('get_platform_capabilities')).length).toBe(reads + 4);

    await page.click('[data-testid="system-open-logs"]');
    await expect.poll(() => text(page, '[data-testid="system-action-status"]')).toBe('Dossier des journaux ouvert.');
    await fake.setAnswer('open_log_folder', { error: 'The client log directory does not exist: /home/user/.local/share/murmaline/logs' });
    await page.click('[data-testid="system-open-logs"]');
    await expect.poll(() => text(page, '[data-testid="system-action-status"]')).toBe('The client log directory does not exist: /home/user/.local/share/murmaline/logs');
    expect(await page.getAttribute('[data-testid="system-action-status"]', 'data-kind')).toBe('error');
  });

  it('shows a failed reading and a refused request where the user acted', async () => {
    const { page, fake } = await openSettings({
      answers: {
        request_microphone_permission: { error: 'Failed to open microphone settings: xdg-open not found' },
        get_runtime_identity: { value: { app_version: '0.2.67', platform: 'linux', release_tag: null, git_ref: null, git_sha: null, build_run_id: null } },
      },
    });
    expect(await text(page, '[data-testid="system-identity"]')).toBe('Murmaline 0.2.67');
    await page.click('[data-testid="system-request-microphone"]');
    await expect.poll(() => text(page, '[data-testid="system-action-status"]')).toBe('Failed to open microphone settings: xdg-open not found');
    await fake.setAnswer('get_platform_capabilities', { error: 'probe unavailable' });
    await page.click('[data-testid="system-refresh"]');
    await expect.poll(() => text(page, '[data-testid="system-status"]')).toBe('probe unavailable');
    expect(await page.locator('[data-testid="system-facts"] dd').count()).toBe(0);
  });
});
