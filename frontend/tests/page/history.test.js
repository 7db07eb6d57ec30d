import { describe, expect, it } from 'vitest';
import { screenshot, text } from './harness.js';
import { usePages } from './setup.js';
import { BACKEND_CONFIG, historyRow } from './fixtures.js';

const open = usePages();

async function openHistory(options) {
  const handle = await open(options);
  await handle.page.click('#tab-historique');
  await handle.fake.waitForCall('history_list');
  await expect.poll(() => handle.page.locator('[data-testid="records"] > li').count()).toBeGreaterThan(0);
  return handle;
}

const rowsOf = (count, first = 1) => Array.from({ length: count }, (_, index) => historyRow(first + index));

describe('historique', () => {
  it('lists the newest page for this device with failed rows marked', async () => {
    const { page, fake } = await openHistory();
    expect(await fake.lastArgs('history_list')).toEqual({ filters: { local_device_id: BACKEND_CONFIG.device_id, limit: 26, offset: 0 } });
    const items = page.locator('[data-testid="records"] > li');
    expect(await items.count()).toBe(3);
    expect(await items.nth(0).locator('.record-text').innerText()).toBe('Compte rendu numéro 3 : patient vu ce matin, examen sans particularité.');
    expect(await items.nth(1).getAttribute('class')).toContain('failed');
    // The back end's moments, profile ids, words and errors in the page's language.
    expect(await items.nth(0).locator('.record-meta').innerText()).toBe('4 mars 2026, 09:13 · 7,2 s · Médecine générale · whisper-large · synchro\u00a0: sur ce poste seulement');
    expect(await items.nth(1).locator('.record-error').innerText()).toBe('Le service est momentanément indisponible (erreur 503).');
    expect(await items.nth(1).locator('button').count()).toBe(0);
    expect(await page.isDisabled('text=Suivant')).toBe(true);
    expect(await page.isDisabled('text=Précédent')).toBe(true);
    await screenshot(page, 'historique');
  });

  it('sends every filter and pages through the results', async () => {
    const { page, fake } = await openHistory({ answers: { history_list: { value: rowsOf(26) } } });
    expect(await page.locator('[data-testid="records"] > li').count()).toBe(25);
    expect(await page.isDisabled('text=Suivant')).toBe(false);

    await page.fill('#panel-historique input[name=\"start_date\"]', '2026-03-01');
    await page.fill('#panel-historique input[name=\"end_date\"]', '2026-03-31');
    await page.fill('#panel-historique input[name=\"text_contains\"]', ' scanner ');
    await page.fill('#panel-historique input[name=\"username_contains\"]', 'martin');
    expect(await page.isDisabled('#panel-historique input[name=\"device_id\"]')).toBe(true);
    await page.selectOption('#panel-historique select[name=\"device_scope\"]', 'device');
    await page.fill('#panel-historique input[name=\"device_id\"]', 'dev-other');
    await page.selectOption('#panel-historique select[name=\"page_size\"]', '50');
    await page.click('button:has-text("Rechercher")');
    await expect.poll(() => fake.lastArgs('history_list')).toEqual({
      filters: {
        start_date: '2026-03-01', end_date: '2026-03-31', username_contains: 'martin', text_contains: 'scanner',
        local_device_id: BACKEND_CONFIG.device_id, device_scope: 'device', device_id: 'dev-other', limit: 51, offset: 0,
      },
    });

    await fake.setAnswer('history_list', { value: rowsOf(51) });
    await page.click('button:has-text("Rechercher")');
    await expect.poll(() => page.isDisabled('text=Suivant')).toBe(false);
    await page.click('text=Suivant');
    await expect.poll(async () => (await fake.lastArgs('history_list')).filters.offset).toBe(50);
    expect(await text(page, '.page-label')).toBe('Page 2');
    await page.click('text=Précédent');
    await expect.poll(async () => (await fake.lastArgs('history_list')).filters.offset).toBe(0);

    await page.click('text=Réinitialiser');
    await expect.poll(() => fake.lastArgs('history_list')).toEqual({ filters: { local_device_id: BACKEND_CONFIG.device_id, limit: 51, offset: 0 } });
  });

  it('opens a recording and copies a text, showing failures on the row', async () => {
    const { page, fake } = await openHistory({ answers: { history_open_audio: { error: 'No such file or directory (os error 2)' } } });
    const first = page.locator('[data-testid="records"] > li').first();
    await first.locator('text=Écouter').click();
    await expect.poll(() => first.locator('[role="status"]').innerText()).toBe('No such file or directory (os error 2)');
    expect(await fake.lastArgs('history_open_audio')).toEqual({ path: historyRow(3).audio_path });
    await first.locator('text=Copier').click();
    await expect.poll(() => first.locator('[role="status"]').innerText()).toBe('Copié.');
    expect(await fake.lastArgs('clipboard_copy')).toEqual({ text: historyRow(3).transcribed_text });
  });

  it('deletes the selected rows only after confirmation', async () => {
    const { page, fake } = await openHistory();
    const boxes = page.locator('[data-testid="records"] input[type="checkbox"]');
    await boxes.nth(0).check();
    await boxes.nth(2).check();
    expect(await text(page, '[data-testid="selection"]')).toBe('2 sélectionnées');

    await page.click('text=Supprimer la sélection');
    await expect.poll(() => page.isVisible('dialog')).toBe(true);
    expect(await text(page, 'dialog p')).toBe('Supprimer 2 dictées et leur audio\u202f? Cette action est définitive.');
    await screenshot(page, 'historique-delete');
    await page.keyboard.press('Escape');
    await expect.poll(() => page.locator('dialog').count()).toBe(0);
    expect(await fake.calls('history_delete_records')).toEqual([]);

    await fake.setAnswer('history_list', { value: [historyRow(2)] });
    await page.click('text=Supprimer la sélection');
    await page.click('dialog >> role=button[name="Supprimer"]');
    await expect.poll(() => fake.lastArgs('history_delete_records')).toEqual({ ids: [3, 1], confirmed: true });
    await expect.poll(() => page.locator('[data-testid="records"] > li').count()).toBe(1);
    expect(await text(page, '.toolbar [role="status"]')).toBe('Dictées supprimées.');
    expect(await page.isDisabled('text=Supprimer la sélection')).toBe(true);
  });

  it('purges after showing what the purge removes', async () => {
    const { page, fake } = await openHistory();
    await page.click('text=Tout effacer…');
    await expect.poll(() => page.isVisible('dialog')).toBe(true);
    expect(await text(page, 'dialog .dialog-body p')).toBe('3 dictées et 2 enregistrements audio seront effacés.');
    expect(await page.locator('dialog .paths li').allInnerTexts()).toEqual([
      '/home/user/.local/share/com.murmaline.desktop/recordings/rec-1.ogg',
      '/home/user/.local/share/com.murmaline.desktop/recordings/rec-3.ogg',
    ]);
    await screenshot(page, 'historique-purge');
    await page.click('dialog >> role=button[name="Annuler"]');
    expect(await fake.calls('purge_history')).toEqual([]);

    await fake.setAnswer('history_list', { value: [] });
    await page.click('text=Tout effacer…');
    await page.click('dialog >> role=button[name="Tout effacer"]');
    await expect.poll(() => fake.lastArgs('purge_history')).toEqual({ confirmed: true });
    await expect.poll(() => text(page, '.toolbar [role="status"]')).toBe('Historique effacé.');
    await expect.poll(() => text(page, 'main [data-kind="info"]')).toBe('Aucune dictée ne correspond.');

    await fake.setAnswer('history_purge_preview', { error: 'database is locked' });
    await page.click('text=Tout effacer…');
    await expect.poll(() => text(page, '.toolbar [role="status"]')).toBe('database is locked');
    expect(await page.locator('dialog').count()).toBe(0);
  });

  it('follows changes announced by the back end and shows list failures', async () => {
    const { page, fake } = await openHistory();
    await fake.setAnswer('history_list', { value: [historyRow(9), ...rowsOf(3)] });
    await fake.emit('history_updated', { source: 'stream' });
    await expect.poll(() => page.locator('[data-testid="records"] > li').count()).toBe(4);

    await fake.setAnswer('history_list', { error: 'unable to open database file' });
    await fake.emit('history_updated', { source: 'failed' });
    await expect.poll(() => text(page, 'main [data-kind="error"]')).toBe('unable to open database file');
    expect(await page.locator('[data-testid="records"] > li').count()).toBe(0);
  });
});
