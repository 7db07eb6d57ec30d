import { describe, expect, it } from 'vitest';
import { text } from './harness.js';
import { usePages } from './setup.js';
import { TEMPLATES, historyRow } from './fixtures.js';

const open = usePages();

const toggle = '[data-testid="dictation-toggle"]';
// The element that has the keyboard focus, by a description a failing test can show.
const focused = (page) => page.evaluate(() => {
  const element = document.activeElement;
  if (!element || element === document.body) return 'body';
  return element.getAttribute('aria-label') || element.getAttribute('name') || element.textContent.trim();
});

describe('keyboard', () => {
  it('starts a dictation with Enter and stops it with Space, the focus staying on the button', async () => {
    const { page, fake } = await open({ answers: { toggle_voice_transcription_for_profile: { hold: true }, stop_voice_transcription: { hold: true } } });
    await expect.poll(() => page.locator('select[name="voice_profile"]').inputValue()).toBe('7');
    await page.focus(toggle);
    await page.keyboard.press('Enter');
    await fake.waitForCall('toggle_voice_transcription_for_profile');
    expect(await page.getAttribute(toggle, 'aria-disabled')).toBe('true');
    expect(await focused(page)).toBe('Démarrage…');
    // A press while the start is under way does nothing.
    await page.keyboard.press('Space');
    expect(await fake.calls('toggle_voice_transcription_for_profile')).toHaveLength(1);
    expect(await fake.calls('stop_voice_transcription')).toHaveLength(0);

    await fake.release('toggle_voice_transcription_for_profile', { value: null });
    await fake.emit('recording_state', { state: 'recording', timestamp_ms: 1_700_000_001_000 });
    await expect.poll(() => focused(page)).toBe('Arrêter la dictée');
    expect(await page.getAttribute(toggle, 'aria-disabled')).toBeNull();
    await page.keyboard.press('Space');
    await fake.waitForCall('stop_voice_transcription');
    expect(await focused(page)).toBe('Arrêt…');
    await fake.emit('recording_state', { state: 'processing', timestamp_ms: 1_700_000_002_000 });
    await fake.release('stop_voice_transcription', { value: { text: 'Bonjour' } });
    await fake.emit('recording_state', { state: 'idle', timestamp_ms: 1_700_000_003_000 });
    await expect.poll(() => text(page, '[data-testid="toggle-status"]')).toBe('Dictée terminée.');
    expect(await focused(page)).toBe('Démarrer la dictée');
  });

  // Each control is pressed with Enter while its command is held back, then
  // answered: the focus stays on it throughout.
  it.each([
    ['a save', 'avance', '#recording-settings button[type="submit"]', 'set_recording_settings', 'Enregistrer'],
    ['a copy', 'historique', '[data-key="3"] button:has-text("Copier")', 'clipboard_copy', 'Copier'],
    ['a badge action', 'avance', 'button:has-text("Centrer le badge")', 'badge_center', 'Centrer le badge'],
  ])('keeps the focus on the button of %s', async (_, section, selector, command, name) => {
    const { page, fake } = await open({ answers: { [command]: { hold: true } } });
    await page.click(`#tab-${section}`);
    await expect.poll(() => page.locator(selector).count()).toBe(1);
    await page.focus(selector);
    await page.keyboard.press('Enter');
    await fake.waitForCall(command);
    expect(await page.getAttribute(selector, 'aria-disabled')).toBe('true');
    expect(await focused(page)).toBe(name);
    await page.keyboard.press('Enter');
    expect(await fake.calls(command)).toHaveLength(1);
    await fake.release(command, { value: null });
    await expect.poll(() => page.getAttribute(selector, 'aria-disabled')).toBeNull();
    expect(await focused(page)).toBe(name);
  });

  it('puts the focus on a neighbour after a deletion', async () => {
    const { page, fake } = await open();
    await page.click('#tab-historique');
    const boxes = page.locator('[data-testid="records"] input[type="checkbox"]');
    await expect.poll(() => boxes.count()).toBe(3);
    await boxes.nth(0).focus();
    await page.keyboard.press('Space');
    // Ticking draws the list again; the focus stays on the box.
    expect(await page.evaluate(() => document.activeElement.closest('[data-key]')?.dataset.key)).toBe('3');
    await page.focus('text=Supprimer la sélection');
    await fake.setAnswer('history_list', { value: [historyRow(2), historyRow(1)] });
    await page.keyboard.press('Enter');
    await expect.poll(() => page.locator('dialog').count()).toBe(1);
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await expect.poll(() => page.locator('[data-testid="records"] > li').count()).toBe(2);
    await expect.poll(() => page.evaluate(() => document.activeElement.closest('[data-key]')?.dataset.key)).toBe('2');

    await page.click('#tab-avance');
    const remove = 'button[aria-label="Supprimer Noms propres"]';
    await expect.poll(() => page.locator(remove).count()).toBe(1);
    await fake.setAnswer('backend_delete_instruction_template', { value: null });
    await fake.setAnswer('backend_list_instruction_templates', { value: TEMPLATES.slice(1) });
    await page.focus(remove);
    await page.keyboard.press('Enter');
    await expect.poll(() => page.locator('dialog').count()).toBe(1);
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await expect.poll(() => page.locator(remove).count()).toBe(0);
    await expect.poll(() => focused(page)).toBe('Supprimer Unités');
    // The dialog gave the focus back to its opener when it was cancelled too.
    await page.keyboard.press('Enter');
    await page.keyboard.press('Escape');
    await expect.poll(() => page.locator('dialog').count()).toBe(0);
    expect(await focused(page)).toBe('Supprimer Unités');
  });

  it('moves the focus to the other pager button when the one pressed reaches the end', async () => {
    const rows = (first) => Array.from({ length: 26 }, (_, index) => historyRow(first + index));
    const { page, fake } = await open({ answers: { history_list: { value: rows(1) } } });
    await page.click('#tab-historique');
    await expect.poll(() => page.isDisabled('text=Suivant')).toBe(false);
    await fake.setAnswer('history_list', { value: rows(30).slice(0, 3) });
    await page.focus('text=Suivant');
    await page.keyboard.press('Enter');
    await expect.poll(() => page.isDisabled('text=Suivant')).toBe(true);
    expect(await focused(page)).toBe('Précédent');
    await fake.setAnswer('history_list', { value: rows(1) });
    await page.keyboard.press('Enter');
    await expect.poll(() => page.isDisabled('text=Précédent')).toBe(true);
    expect(await focused(page)).toBe('Suivant');
  });

  it('reaches every language with the arrow keys and switches on Enter, the focus back on the select', async () => {
    const { page, fake } = await open();
    await page.click('#tab-avance');
    const language = 'select[name="ui_locale"]';
    await page.focus(language);
    for (const expected of ['nl', 'de', 'en']) {
      await page.keyboard.press('ArrowDown');
      expect(await page.locator(language).inputValue()).toBe(expected);
    }
    // Walking through the list neither saves nor rebuilds the page.
    expect(await fake.calls('set_ui_locale')).toEqual([]);
    expect(await text(page, '#tab-avance')).toBe('Préférences');
    await page.keyboard.press('Enter');
    await expect.poll(() => text(page, '#tab-avance')).toBe('Preferences');
    expect(await fake.lastArgs('set_ui_locale')).toEqual({ locale: 'en' });
    expect(await page.evaluate(() => document.activeElement.getAttribute('name'))).toBe('ui_locale');
    await expect.poll(() => text(page, '#general [role="status"]')).toBe('Language saved.');

    // Leaving the select commits the choice too.
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Tab');
    await expect.poll(() => text(page, '#tab-avance')).toBe('Voorkeuren');
    expect(await fake.calls('set_ui_locale')).toHaveLength(2);
    expect(await page.evaluate(() => document.activeElement.getAttribute('name'))).toBe('ui_locale');
  });

  it('saves the dictation profile once the choice is made', async () => {
    const { page, fake } = await open();
    const profile = 'select[name="voice_profile"]';
    await expect.poll(() => page.locator(profile).inputValue()).toBe('7');
    await page.focus(profile);
    await page.keyboard.press('ArrowDown');
    expect(await page.locator(profile).inputValue()).toBe('12');
    expect(await fake.calls('set_voice_profile')).toEqual([]);
    await page.keyboard.press('Tab');
    await expect.poll(() => fake.lastArgs('set_voice_profile')).toEqual({ profileId: 12 });
    expect(await fake.calls('set_voice_profile')).toHaveLength(1);
  });
});
