import { describe, expect, it } from 'vitest';
import { screenshot, text } from './harness.js';
import { usePages } from './setup.js';

const open = usePages();

const toggle = '[data-testid="dictation-toggle"]';

describe('accueil', () => {
  it('runs a dictation from start to result', async () => {
    const { page, fake } = await open({
      answers: { toggle_voice_transcription_for_profile: { hold: true }, stop_voice_transcription: { hold: true } },
    });
    await expect.poll(() => page.locator('select[name="voice_profile"]').inputValue()).toBe('7');
    expect(await text(page, '[data-testid="home-state"]')).toBe('Prêt');
    await screenshot(page, 'accueil-idle');

    await page.click(toggle);
    expect(await fake.lastArgs('toggle_voice_transcription_for_profile')).toEqual({ profileId: 7 });
    expect(await text(page, toggle)).toBe('Démarrage…');
    expect(await page.isDisabled(toggle)).toBe(true);
    await fake.release('toggle_voice_transcription_for_profile', { value: null });
    await fake.emit('recording_state', { state: 'recording', timestamp_ms: 1_700_000_001_000 });
    await fake.emit('recording_audio_level', { rms: 0.12, peak: 0.5, timestamp_ms: 1_700_000_001_080 });
    await expect.poll(() => text(page, toggle)).toBe('Arrêter la dictée');
    expect(await text(page, '[data-testid="home-state"]')).toBe('Enregistrement');
    expect(Number(await page.getAttribute('[data-testid="home-meter"]', 'aria-valuenow'))).toBeGreaterThan(50);
    await screenshot(page, 'accueil-recording');

    await page.click(toggle);
    expect(await fake.calls('stop_voice_transcription')).toHaveLength(1);
    await expect.poll(() => text(page, '[data-testid="toggle-status"][data-kind="busy"]')).toBe('Transcription en cours…');
    expect(await page.isDisabled(toggle)).toBe(true);
    await fake.emit('recording_state', { state: 'processing', timestamp_ms: 1_700_000_002_000 });
    expect(Number(await page.getAttribute('[data-testid="home-meter"]', 'aria-valuenow'))).toBe(0);
    // The capture has stopped: a new dictation may start while this one is transcribed.
    expect(await text(page, toggle)).toBe('Démarrer la dictée');
    expect(await page.isDisabled(toggle)).toBe(false);
    await screenshot(page, 'accueil-processing');

    await fake.emit('transcription_result', { raw: { text: 'x' }, text: 'Patient vu ce matin.\nExamen normal.', warnings: [{ message: '', type: 'mic_level_low' }] });
    await fake.emit('injection_succeeded', { method: 'insert', state: 'injection_succeeded' });
    await fake.emit('text_injected', 'Patient vu ce matin.\nExamen normal.');
    await fake.release('stop_voice_transcription', { value: { text: 'Patient vu ce matin.' } });
    await fake.emit('recording_state', { state: 'idle', timestamp_ms: 1_700_000_003_000 });
    await expect.poll(() => text(page, toggle)).toBe('Démarrer la dictée');
    expect(await text(page, '[data-testid="result-text"]')).toBe('Patient vu ce matin.\nExamen normal.');
    expect(await text(page, '.warnings')).toContain('Le niveau du micro est très faible.');
    expect(await text(page, '[data-testid="injection"]')).toBe('Texte inséré dans l’application active.');
    expect(await text(page, '[data-testid="toggle-status"]')).toBe('Dictée terminée.');
    await screenshot(page, 'accueil-result');
  });

  it('stores the chosen profile and puts the old one back when that fails', async () => {
    const { page, fake } = await open();
    const profile = 'select[name="voice_profile"]';
    await expect.poll(() => page.locator(profile).inputValue()).toBe('7');
    expect(await page.locator(`${profile} option`).allInnerTexts()).toEqual(['— Choisir un profil —', 'Médecine générale', 'Radiologie']);
    await page.selectOption(profile, '12');
    await expect.poll(() => fake.lastArgs('set_voice_profile')).toEqual({ profileId: 12 });
    await page.selectOption(profile, '');
    await expect.poll(() => fake.lastArgs('set_voice_profile')).toEqual({ profileId: null });

    await fake.setAnswer('set_voice_profile', { error: 'failed to open settings store: disk full' });
    await page.selectOption(profile, '7');
    await expect.poll(() => text(page, '.dictation-card [data-kind="error"]')).toBe('failed to open settings store: disk full');
    expect(await page.locator(profile).inputValue()).toBe('');
  });

  it('asks for a profile before starting without one, and keeps an unknown stored one', async () => {
    const { page, fake } = await open({ answers: { get_voice_profile: { value: null } } });
    await expect.poll(() => page.locator('select[name="voice_profile"] option').count()).toBe(3);
    await page.click(toggle);
    expect(await text(page, '[data-testid="toggle-status"]')).toBe('Choisissez d’abord un profil de dictée.');
    expect(await fake.calls('toggle_voice_transcription_for_profile')).toEqual([]);

    const other = await open({ answers: { get_voice_profile: { value: 99 } } });
    await expect.poll(() => other.page.locator('select[name="voice_profile"]').inputValue()).toBe('99');
    expect(await other.page.locator('select[name="voice_profile"] option:checked').innerText()).toBe('#99');
  });

  it('shows command failures at the button and pipeline failures from events once', async () => {
    const serviceError = JSON.stringify({ message: 'context prefetch begin failed: upstream unavailable', request_id: 'req-42', status: 503, type: 'backend_response' });
    const { page, fake } = await open({ answers: { toggle_voice_transcription_for_profile: { error: serviceError } } });
    await expect.poll(() => page.locator('select[name="voice_profile"]').inputValue()).toBe('7');
    await page.click(toggle);
    await expect.poll(() => text(page, '[data-testid="toggle-status"]')).toBe('context prefetch begin failed: upstream unavailable (req-42)');
    expect(await page.isDisabled(toggle)).toBe(false);

    const failure = { audio_saved: true, history_recorded: true, message: 'no X display for paste', source: 'insertion', workflow_id: 'wf-1' };
    await fake.emit('recording_error', failure);
    await fake.emit('recording_error', failure);
    await fake.emit('injection_failed', { message: "Transcription disponible dans l'historique et dans le presse-papiers.", reason: 'no X display for paste', state: 'injection_failed' });
    await fake.emit('recording_state', { state: 'error', timestamp_ms: 1_700_000_005_000 });
    expect(await page.locator('[data-testid="recording-error"]').count()).toBe(1);
    expect((await text(page, '[data-testid="recording-error"]')).replace(/\s+/g, ' ')).toBe('Insertion : no X display for paste La dictée a été gardée dans l’historique.');
    expect(await text(page, '[data-testid="injection"]')).toBe("Transcription disponible dans l'historique et dans le presse-papiers. — no X display for paste");
    expect(await text(page, '[data-testid="home-state"]')).toBe('Erreur');
    await screenshot(page, 'accueil-error');

    await fake.emit('recording_state', { state: 'recording', timestamp_ms: 1_700_000_006_000 });
    expect(await page.isHidden('[data-testid="recording-error"]')).toBe(true);

    // A failure kept nowhere says only what failed.
    await fake.emit('recording_error', { ...failure, history_recorded: false, source: 'capture', message: 'device lost', workflow_id: 'wf-2' });
    await expect.poll(async () => (await text(page, '[data-testid="recording-error"]')).replace(/\s+/g, ' ')).toBe('Capture : device lost');
  });

  it('offers a retry when the profiles cannot be listed', async () => {
    const { page, fake } = await open({ answers: { backend_list_profiles: { error: 'lock' } } });
    await expect.poll(() => text(page, '.dictation-card [data-kind="error"]')).toBe('lock');
    expect(await page.locator('select[name="voice_profile"] option:checked').innerText()).toBe('#7');
    await fake.setAnswer('backend_list_profiles', { value: [{ id: 7, name: 'Médecine générale' }] });
    await page.click('text=Réessayer');
    await expect.poll(() => page.locator('select[name="voice_profile"] option:checked').innerText()).toBe('Médecine générale');
    expect(await fake.calls('backend_list_profiles')).toHaveLength(2);
  });

  it('tells a recording too short to send, the last trigger and the context session', async () => {
    const { page, fake } = await open();
    await fake.emit('transcription_result', { duration_secs: 0.4, reason: 'min_duration', skipped: true, text: '', warnings: [{ message: '', type: 'min_duration' }] });
    expect(await text(page, '[data-testid="result-text"]')).toBe('Enregistrement trop court (0,4 s)\u00a0: rien n’a été transcrit.');
    expect(await page.locator('.warnings li').count()).toBe(0);
    await fake.emit('speechmike_action', 'profile:12');
    expect(await text(page, '[data-testid="trigger"]')).toBe('Dernier déclencheur\u00a0: déclencheur matériel — dictée avec le profil Radiologie');
    await fake.emit('hotkey_triggered', 'dual_transcription_reconcile');
    expect(await text(page, '[data-testid="trigger"]')).toBe('Dernier déclencheur\u00a0: raccourci — double transcription');
    await fake.emit('dictation_context_session', {
      enabled: true, mode: 'review', permanent_terms: [{ id: 'permanent-1', kind: 'term', source: 'permanent', status: 'included', value: 'Dr Martin' }],
      status: 'ready', transient_terms: [{ id: 't1', kind: 'term', source: 'detected', status: 'included', value: 'IRM' }, { id: 't2', kind: 'term', source: 'detected', status: 'proposed', value: 'scanner' }],
      workflow_id: 'wf-2',
    });
    expect(await text(page, '[data-testid="context"]')).toBe('Contexte\u00a0: prêt · 3 termes (1 retenu)');
  });
});
