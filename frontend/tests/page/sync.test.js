import { describe, expect, it } from 'vitest';
import { screenshot, text } from './harness.js';
import { usePages } from './setup.js';
import { BACKEND_CONFIG, historyRow } from './fixtures.js';

const open = usePages();

async function openSettings(options) {
  const handle = await open(options);
  await handle.page.click('#tab-avance');
  await expect.poll(() => handle.page.locator('#service input[name="base_url"]').inputValue()).toBe(BACKEND_CONFIG.base_url);
  return handle;
}

const DEVICES = [
  { device_id: 'a3c1f0de-5b2a-4c8e-9d61-0f3b2a7e9c11', device_label: 'poste-accueil', platform: 'desktop-linux', first_seen_at: '2026-01-02T08:00:00Z', last_seen_at: '2026-12-26T09:00:00Z', status: 'active' },
  { device_id: 'b7e2', device_label: null, platform: null, first_seen_at: null, last_seen_at: null, status: null },
];

describe('cloud sync', () => {
  it('fetches the other devices’ dictations, lists the devices and refreshes a seen history', async () => {
    const { page, fake } = await openSettings({
      answers: { sync_pull: { hold: true }, sync_list_devices: { value: DEVICES } },
    });
    await page.click('#tab-historique');
    await expect.poll(() => page.locator('[data-testid="records"] li').count()).toBe(3);
    await page.click('#tab-avance');
    const lists = (await fake.calls('history_list')).length;

    await page.click('[data-testid="sync-pull"]');
    expect(await fake.lastArgs('sync_pull')).toBeNull();
    expect(await text(page, '[data-testid="sync-status"]')).toBe('Récupération…');
    expect(await page.isDisabled('[data-testid="sync-purge"]')).toBe(true);
    await fake.release('sync_pull', { value: 4 });
    await expect.poll(() => text(page, '[data-testid="sync-status"]')).toBe('4 dictées récupérées.');
    await expect.poll(async () => (await fake.calls('history_list')).length).toBeGreaterThan(lists);

    await page.click('[data-testid="sync-devices"]');
    await expect.poll(() => page.locator('[data-testid="sync-device-list"] li').count()).toBe(2);
    expect(await text(page, '[data-testid="sync-device-list"] li')).toBe('poste-accueil · a3c1f0de-5b2a-4c8e-9d61-0f3b2a7e9c11 · desktop-linux · vu le 26 déc. 2026, 10:00 · actif');
    expect(await page.locator('[data-testid="sync-device-list"] li').nth(1).innerText()).toBe('b7e2');
    expect(await text(page, '[data-testid="sync-status"]')).toBe('2 appareils.');
    await page.locator('#sync-settings').scrollIntoViewIfNeeded();
    await screenshot(page, 'avance-sync');

    await fake.setAnswer('sync_pull', { error: JSON.stringify({ type: 'backend_response', status: 401, message: 'Invalid API key', request_id: 'r-9' }) });
    await page.click('[data-testid="sync-pull"]');
    await expect.poll(() => text(page, '[data-testid="sync-status"]')).toBe('Invalid API key (r-9)');
  });

  it('deletes every copy on the service only after two confirmations', async () => {
    const { page, fake } = await openSettings({ answers: { sync_purge_all: { value: { deleted: 12 } } } });
    await page.click('[data-testid="sync-purge"]');
    await page.click('dialog >> text=Annuler');
    await page.click('[data-testid="sync-purge"]');
    await page.click('dialog button.danger');
    await expect.poll(() => text(page, 'dialog h2')).toBe('Confirmer la suppression définitive');
    await screenshot(page, 'avance-sync-purge-confirm');
    await page.click('dialog >> text=Annuler');
    expect(await fake.calls('sync_purge_all')).toEqual([]);

    await page.click('[data-testid="sync-purge"]');
    await page.click('dialog button.danger');
    await page.click('dialog button.danger');
    await expect.poll(() => text(page, '[data-testid="sync-status"]')).toBe('12 copies supprimées du service.');
    expect(await fake.lastArgs('sync_purge_all')).toBeNull();
  });

  it('deletes the service copy of a synced history row after confirmation', async () => {
    const { page, fake } = await open({
      answers: {
        history_list: { value: [historyRow(3, { sync_id: 'sync-3', sync_status: 'cloud' }), historyRow(2)] },
        sync_delete_cloud_item: { value: null },
      },
    });
    await page.click('#tab-historique');
    await expect.poll(() => page.locator('[data-testid="records"] li').count()).toBe(2);
    // Only the synced row offers it.
    expect(await page.locator('[data-testid="delete-cloud"]').count()).toBe(1);
    await page.click('[data-testid="delete-cloud"]');
    await page.click('dialog >> text=Annuler');
    expect(await fake.calls('sync_delete_cloud_item')).toEqual([]);

    await fake.setAnswer('sync_delete_cloud_item', { error: 'Failed to delete synced item: 404' });
    await page.click('[data-testid="delete-cloud"]');
    await page.click('dialog button.danger');
    await expect.poll(() => text(page, '[data-id="3"] .status')).toBe('Failed to delete synced item: 404');

    await fake.setAnswer('sync_delete_cloud_item', { value: null });
    await fake.setAnswer('history_list', { value: [historyRow(3), historyRow(2)] });
    await page.click('[data-testid="delete-cloud"]');
    await page.click('dialog button.danger');
    await expect.poll(() => page.locator('[data-testid="delete-cloud"]').count()).toBe(0);
    expect(await fake.lastArgs('sync_delete_cloud_item')).toEqual({ itemId: 'sync-3' });
    expect(await text(page, '.toolbar .status')).toBe('Copie supprimée du service.');
  });
});
