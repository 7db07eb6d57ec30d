import { describe, expect, it } from 'vitest';
import { axeViolations, text } from './harness.js';
import { usePages } from './setup.js';

const open = usePages();

const LANGUAGES = ['fr', 'de'];
const SCHEMES = ['light', 'dark'];

// The states a section is checked in: the home page with a failed
// dictation, the settings with the advanced card shown, the history with a
// failed row.
async function prepare(page, fake, section) {
  await page.click(`#tab-${section}`);
  if (section === 'accueil') {
    await expect.poll(() => page.locator('select[name="voice_profile"]').inputValue()).toBe('7');
    await fake.emit('transcription_result', { text: 'Patient vu ce matin.', warnings: [{ message: '', type: 'mic_clipping' }] });
    await fake.emit('recording_error', { audio_saved: true, history_recorded: true, message: 'no X display for paste', source: 'insertion', workflow_id: 'wf-1' });
    await fake.emit('recording_state', { state: 'error', timestamp_ms: 1_700_000_005_000 });
  } else if (section === 'avance') {
    await expect.poll(() => page.locator('#injection-settings').isVisible()).toBe(true);
    await expect.poll(() => page.locator('[data-testid="system-facts"] dd').count()).toBe(3);
  } else {
    await expect.poll(() => page.locator('[data-testid="records"] > li').count()).toBe(3);
  }
}

describe('accessibility', () => {
  it.each(LANGUAGES)('every section in %s passes the WCAG 2.2 AA rules in both colour schemes', async (language) => {
    const { page, fake } = await open({
      storage: { 'murmaline.ui_locale': language },
      answers: { is_advanced_settings_enabled: { value: true } },
    });
    const found = [];
    for (const section of ['accueil', 'avance', 'historique']) {
      await prepare(page, fake, section);
      for (const scheme of SCHEMES) {
        await page.emulateMedia({ colorScheme: scheme });
        for (const line of await axeViolations(page)) found.push(`${section} ${scheme}: ${line}`);
      }
    }
    expect(found).toEqual([]);
  });

  it.each(LANGUAGES)('the badge in %s passes the same rules, idle and after a failure', async (language) => {
    const { page, fake } = await open({ label: 'badge', storage: { 'murmaline.ui_locale': language } });
    await expect.poll(() => text(page, '[data-testid="badge-state"]')).not.toBe('');
    const found = [];
    for (const scheme of SCHEMES) {
      await page.emulateMedia({ colorScheme: scheme });
      for (const line of await axeViolations(page)) found.push(`idle ${scheme}: ${line}`);
    }
    await fake.emit('recording_error', { audio_saved: false, history_recorded: false, message: 'no input device available', source: 'audio', workflow_id: 'w' });
    await fake.emit('recording_state', { state: 'error', timestamp_ms: 1_700_000_003_000 });
    for (const line of await axeViolations(page)) found.push(`error: ${line}`);
    expect(found).toEqual([]);
  });

  // Whatever started the dictation (this page, a double tap, the SpeechMike),
  // its state is said through a live region, and so is the badge's.
  const STATES = [
    ['recording', 'Enregistrement'],
    ['processing', 'Transcription…'],
    ['error', 'Erreur'],
    ['idle', 'Prêt'],
  ];

  it('announces every state change of the dictation on the home page', async () => {
    const { page, fake } = await open();
    const region = page.locator('[data-testid="home-state"]');
    expect(await region.getAttribute('role')).toBe('status');
    let at = 1_700_000_001_000;
    for (const [state, label] of STATES) {
      await fake.emit('recording_state', { state, timestamp_ms: (at += 1000) });
      expect(await region.innerText()).toBe(label);
    }
    // No status line of the page silences itself while it is busy.
    await page.click('#tab-avance');
    expect(await page.locator('[aria-busy="true"][role="status"], [aria-busy="true"] [role="status"]').count()).toBe(0);

    await fake.emit('transcription_result', { text: 'Patient vu ce matin.', warnings: [] });
    await fake.emit('injection_succeeded', { method: 'insert', state: 'injection_succeeded' });
    const live = (selector) => page.locator(selector).evaluate((element) => element.closest('[aria-live], [role="status"], [role="alert"]') !== null);
    expect(await live('[data-testid="result-text"]')).toBe(true);
    expect(await live('[data-testid="injection"]')).toBe(true);
  });

  it('names the badge by its state and says a failure aloud', async () => {
    const { page, fake } = await open({ label: 'badge' });
    const announce = page.locator('[data-testid="badge-announce"]');
    await expect.poll(() => announce.innerText()).toBe('Prêt');
    expect(await announce.getAttribute('role')).toBe('status');
    let at = 1_700_000_001_000;
    for (const [state, label] of STATES.slice(0, 2)) {
      await fake.emit('recording_state', { state, timestamp_ms: (at += 1000) });
      expect(await announce.textContent()).toBe(label);
      expect(await page.getByRole('button', { name: `${label} — Ouvrir Murmaline` }).count()).toBe(1);
    }
    await fake.emit('recording_error', { audio_saved: false, history_recorded: false, message: 'no input device available', source: 'audio', workflow_id: 'w' });
    await fake.emit('recording_state', { state: 'error', timestamp_ms: (at += 1000) });
    expect(await announce.textContent()).toBe('Erreur\u00a0: no input device available');
    const body = page.getByRole('button', { name: 'Erreur — Ouvrir Murmaline' });
    expect(await body.getAttribute('aria-describedby')).toBe('badge-failure');
    expect(await page.locator('#badge-failure').textContent()).toBe('no input device available');
  });
});
