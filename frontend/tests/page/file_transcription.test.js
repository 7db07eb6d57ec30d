import { describe, expect, it } from 'vitest';
import { screenshot, text } from './harness.js';
import { usePages } from './setup.js';
import { historyRow } from './fixtures.js';

const open = usePages();

async function openHome(options) {
  const handle = await open(options);
  await expect.poll(() => handle.page.locator('select[name="file_profile"] option').count()).toBe(3);
  return handle;
}

describe('file transcription', () => {
  it('transcribes a file with the dictation profile, shows the text and refreshes a seen history', async () => {
    const { page, fake } = await openHome({ answers: { backend_transcribe_file: { hold: true } } });
    expect(await page.locator('select[name="file_profile"]').inputValue()).toBe('7');
    // The history was seen once, so it follows the new row.
    await page.click('#tab-historique');
    await fake.waitForCall('history_list');
    await page.click('#tab-accueil');

    await page.fill('input[name="file_path"]', 'consultation.ogg');
    await page.click('[data-testid="file-transcribe"]');
    expect(await text(page, '#file-transcription .field-message:not([hidden])')).toBe('Saisissez le chemin complet du fichier (commençant par /).');
    expect(await fake.calls('backend_transcribe_file')).toEqual([]);

    await page.fill('input[name="file_path"]', ' /home/user/Musique/consultation du matin.ogg ');
    await page.selectOption('select[name="file_profile"]', '12');
    await page.press('input[name="file_path"]', 'Enter');
    await fake.waitForCall('backend_transcribe_file');
    expect(await fake.lastArgs('backend_transcribe_file')).toEqual({
      filePath: '/home/user/Musique/consultation du matin.ogg', filename: 'consultation du matin.ogg', profileId: 12,
    });
    expect(await text(page, '[data-testid="file-status"]')).toBe('Envoi et transcription de consultation du matin.ogg… (jusqu’à 5 minutes)');
    expect(await page.isDisabled('[data-testid="file-transcribe"]')).toBe(true);
    const listed = (await fake.calls('history_list')).length;
    await fake.setAnswer('history_list', { value: [historyRow(4, { audio_path: '/home/user/Musique/consultation du matin.ogg' }), historyRow(3)] });
    await fake.release('backend_transcribe_file', { value: { text: 'Patiente de 54 ans, douleurs thoraciques.', model: 'whisper-large' } });
    await expect.poll(() => text(page, '[data-testid="file-status"]')).toBe('Fichier transcrit.');
    expect(await text(page, '[data-testid="file-text"]')).toBe('Patiente de 54 ans, douleurs thoraciques.');
    await expect.poll(async () => (await fake.calls('history_list')).length).toBe(listed + 1);
    await screenshot(page, 'accueil-file');

    await page.click('#file-transcription >> text=Copier');
    await expect.poll(() => fake.lastArgs('clipboard_copy')).toEqual({ text: 'Patiente de 54 ans, douleurs thoraciques.' });
  });

  it('shows a refused file and a failure the service reports', async () => {
    const { page, fake } = await openHome({
      answers: { backend_transcribe_file: { error: 'Audio duration exceeds 20 minutes' } },
    });
    await page.fill('input[name="file_path"]', '/home/user/long.wav');
    await page.selectOption('select[name="file_profile"]', '');
    await page.click('[data-testid="file-transcribe"]');
    await expect.poll(() => text(page, '[data-testid="file-status"]')).toBe('Audio duration exceeds 20 minutes');
    expect(await fake.lastArgs('backend_transcribe_file')).toEqual({ filePath: '/home/user/long.wav', filename: 'long.wav' });
    expect(await page.isHidden('[data-testid="file-result"]')).toBe(true);

    await fake.setAnswer('backend_transcribe_file', { value: { success: false, error: 'Unsupported codec' } });
    await page.click('[data-testid="file-transcribe"]');
    await expect.poll(() => text(page, '[data-testid="file-status"]')).toBe('Le service n’a pas pu transcrire ce fichier.');
    expect(await text(page, '[data-testid="file-result"] [role="alert"]')).toBe('Échec de la transcription\u00a0: Unsupported codec');
  });

  it('fills the path from the native chooser of audio files, keeps it on a cancel and shows a failure', async () => {
    const { page, fake } = await openHome({ answers: { 'dialog.open': { hold: true } } });
    expect(await text(page, '[data-testid="file-choose"]')).toBe('Choisir un fichier…');
    await page.fill('input[name="file_path"]', 'consultation.ogg');
    await page.click('[data-testid="file-transcribe"]');
    expect(await page.isVisible('#file-transcription .field-message')).toBe(true);

    await page.click('[data-testid="file-choose"]');
    await fake.waitForCall('dialog.open');
    expect(await fake.lastArgs('dialog.open')).toEqual({
      title: 'Choisir un fichier audio',
      filters: [{ name: 'Fichiers audio', extensions: ['wav', 'mp3', 'ogg', 'opus', 'm4a', 'flac', 'webm'] }],
    });
    expect(await page.isDisabled('[data-testid="file-choose"]')).toBe(true);
    await fake.release('dialog.open', { value: '/home/user/Musique/dictée du matin.m4a' });
    await expect.poll(() => page.inputValue('input[name="file_path"]')).toBe('/home/user/Musique/dictée du matin.m4a');
    expect(await page.isEnabled('[data-testid="file-choose"]')).toBe(true);
    expect(await page.isHidden('#file-transcription .field-message')).toBe(true);
    await screenshot(page, 'accueil-file-chosen');

    // Cancelled: the path stays as it was.
    await fake.setAnswer('dialog.open', { value: null });
    await page.click('[data-testid="file-choose"]');
    await fake.waitForCall('dialog.open', 2);
    await expect.poll(() => page.isEnabled('[data-testid="file-choose"]')).toBe(true);
    expect(await page.inputValue('input[name="file_path"]')).toBe('/home/user/Musique/dictée du matin.m4a');

    await fake.setAnswer('dialog.open', { error: 'dialogs need a display' });
    await page.click('[data-testid="file-choose"]');
    await expect.poll(() => text(page, '[data-testid="file-status"]')).toBe('dialogs need a display');

    await page.click('[data-testid="file-transcribe"]');
    await fake.waitForCall('backend_transcribe_file');
    expect(await fake.lastArgs('backend_transcribe_file')).toEqual({
      filePath: '/home/user/Musique/dictée du matin.m4a', filename: 'dictée du matin.m4a', profileId: 7,
    });
  });

  it('keeps only the typed path when the shell has no dialogs', async () => {
    const { page } = await openHome({ dialogs: false });
    expect(await page.isHidden('[data-testid="file-choose"]')).toBe(true);
    expect(await page.isVisible('input[name="file_path"]')).toBe(true);
  });
});
