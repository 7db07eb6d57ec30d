import { describe, expect, it } from 'vitest';
import { screenshot, text } from './harness.js';
import { usePages } from './setup.js';
import { BACKEND_CONFIG } from './fixtures.js';

const open = usePages();

const BUNDLE = {
  reportId: '0b6f1c1e-7d7a-4d0e-9f3e-6a2c5b9d8e01',
  zipPath: '/tmp/murmaline-bug-report-0b6f1c1e-7d7a-4d0e-9f3e-6a2c5b9d8e01.zip',
  zipSizeBytes: 245760,
  subject: '[Murmaline Desktop][Bug] Le badge reste rouge | app 0.2.67 | backend 4.2.0',
  bodyText: 'Murmaline Desktop bug report\n',
  warnings: ['Audio for transcription 3 was requested but is not available locally.'],
};

// A 1×1 PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');

async function openSettings(options) {
  const handle = await open(options);
  await handle.page.click('#tab-avance');
  await expect.poll(() => handle.page.locator('#service input[name="base_url"]').inputValue()).toBe(BACKEND_CONFIG.base_url);
  await expect.poll(() => handle.page.locator('[data-testid="bug-rows"] li').count()).toBe(3);
  return handle;
}

describe('bug report', () => {
  it('builds the bundle with the chosen dictations and screenshots, shows it and uploads it', async () => {
    const { page, fake } = await openSettings({
      answers: {
        create_bug_report_bundle: { value: BUNDLE },
        backend_upload_bug_report: { hold: true },
        reveal_in_file_manager: { value: null },
      },
    });
    expect(await fake.lastArgs('history_list')).toEqual({ filters: { limit: 10, offset: 0 } });
    // A row without a recording offers no audio.
    expect(await page.locator('[data-audio="2"]').count()).toBe(0);
    expect(await page.isDisabled('[data-audio="3"]')).toBe(true);

    await page.click('[data-testid="bug-build"]');
    expect(await text(page, '#bug-report .field-message:not([hidden])')).toBe('Ce champ est obligatoire.');
    expect(await fake.calls('create_bug_report_bundle')).toEqual([]);

    await page.fill('#bug-report input[name="title"]', '  Le badge reste rouge ');
    await page.fill('#bug-report textarea[name="description"]', 'Après une dictée, le badge ne revient pas au repos.');
    await page.check('[data-row="3"]');
    await page.check('[data-audio="3"]');
    await page.check('[data-row="2"]');
    await page.setInputFiles('#bug-image-input', [
      { name: 'badge.png', mimeType: 'image/png', buffer: PNG },
      { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('x') },
    ]);
    await expect.poll(() => page.locator('[data-testid="bug-images"] li').count()).toBe(1);
    await page.locator('#bug-report').scrollIntoViewIfNeeded();
    await screenshot(page, 'avance-bug-report');

    await page.click('[data-testid="bug-build"]');
    await expect.poll(() => page.isVisible('[data-testid="bug-result"]')).toBe(true);
    expect(await fake.lastArgs('create_bug_report_bundle')).toEqual({
      input: {
        title: 'Le badge reste rouge',
        description: 'Après une dictée, le badge ne revient pas au repos.',
        locale: 'fr',
        selectedTranscriptions: [{ id: 3, includeAudio: true }, { id: 2, includeAudio: false }],
        clipboardImages: [{ filename: 'badge.png', mimeType: 'image/png', bytesBase64: PNG.toString('base64'), sizeBytes: PNG.length }],
      },
    });
    expect(await text(page, '[data-testid="bug-path"]')).toBe(BUNDLE.zipPath);
    expect((await text(page, '.bug-ready')).replace(/\u202f|\u00a0/g, ' ')).toBe('Rapport prêt (240,0 Ko) :');
    expect(await page.locator('[data-testid="bug-result"] .warnings li').allInnerTexts()).toEqual(BUNDLE.warnings);

    await page.click('text=Afficher dans le dossier');
    await expect.poll(() => fake.lastArgs('reveal_in_file_manager')).toEqual({ path: BUNDLE.zipPath });

    await page.click('[data-testid="bug-upload"]');
    await fake.waitForCall('backend_upload_bug_report');
    expect(await text(page, '[data-testid="bug-result-status"]')).toBe('Envoi du rapport…');
    expect(await page.isDisabled('[data-testid="bug-upload"]')).toBe(true);
    expect(await fake.lastArgs('backend_upload_bug_report')).toEqual({ zipPath: BUNDLE.zipPath, reportId: BUNDLE.reportId, title: 'Le badge reste rouge' });
    await fake.release('backend_upload_bug_report', { value: { reportId: 'srv-77', status: 'received', receivedAt: '2026-12-26T19:20:00Z' } });
    await expect.poll(() => text(page, '[data-testid="bug-result-status"]')).toBe('Rapport reçu par le service (référence srv-77, statut\u00a0: reçu). Reçu le 26 déc. 2026, 20:20.');
    expect(await page.isDisabled('[data-testid="bug-upload"]')).toBe(true);
    await page.locator('[data-testid="bug-result"]').scrollIntoViewIfNeeded();
    await screenshot(page, 'avance-bug-report-sent');

    // A new bundle may be sent again.
    await page.click('[data-testid="bug-build"]');
    await expect.poll(() => page.isEnabled('[data-testid="bug-upload"]')).toBe(true);
  });

  it('shows a refused bundle and a failed upload at the card', async () => {
    const { page, fake } = await openSettings({
      answers: {
        create_bug_report_bundle: { error: 'Bug report bundle is too large (19000000 bytes). Remove audio samples or screenshots and try again.' },
        backend_upload_bug_report: { error: JSON.stringify({ type: 'backend_response', status: 413, message: 'Payload too large', request_id: 'req-5' }) },
      },
    });
    await page.fill('#bug-report input[name="title"]', 'Trop gros');
    await page.fill('#bug-report textarea[name="description"]', 'Avec tout.');
    await page.click('[data-testid="bug-build"]');
    await expect.poll(() => text(page, '[data-testid="bug-build-status"]')).toBe('Bug report bundle is too large (19000000 bytes). Remove audio samples or screenshots and try again.');
    expect(await page.isHidden('[data-testid="bug-result"]')).toBe(true);

    await fake.setAnswer('create_bug_report_bundle', { value: { ...BUNDLE, warnings: [] } });
    await page.click('[data-testid="bug-build"]');
    await expect.poll(() => page.isVisible('[data-testid="bug-result"]')).toBe(true);
    expect((await fake.lastArgs('create_bug_report_bundle')).input.selectedTranscriptions).toEqual([]);
    await page.click('[data-testid="bug-upload"]');
    await expect.poll(() => text(page, '[data-testid="bug-result-status"]')).toBe('Payload too large (req-5)');
    expect(await page.isEnabled('[data-testid="bug-upload"]')).toBe(true);
  });
});
