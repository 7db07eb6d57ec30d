import { describe, expect, it } from 'vitest';
import { text } from './harness.js';
import { usePages } from './setup.js';

const open = usePages();

const visibleSection = (page) => page.evaluate(() => [...document.querySelectorAll('[role="tabpanel"]')].filter((panel) => !panel.hidden).map((panel) => panel.id));

describe('main window', () => {
  it('switches section on tray_navigate and ignores unknown sections', async () => {
    const { page, fake } = await open();
    expect(await visibleSection(page)).toEqual(['panel-accueil']);
    await fake.emit('tray_navigate', 'historique');
    expect(await visibleSection(page)).toEqual(['panel-historique']);
    expect(await page.getAttribute('#tab-historique', 'aria-selected')).toBe('true');
    await fake.waitForCall('history_list');
    await fake.emit('tray_navigate', 'avance');
    expect(await visibleSection(page)).toEqual(['panel-avance']);
    await fake.emit('tray_navigate', 'reglages');
    await fake.emit('tray_navigate', 42);
    expect(await visibleSection(page)).toEqual(['panel-avance']);
    await fake.emit('tray_navigate', 'accueil');
    expect(await visibleSection(page)).toEqual(['panel-accueil']);
  });

  it('moves between sections with the arrow keys', async () => {
    const { page } = await open();
    await page.focus('#tab-accueil');
    await page.keyboard.press('ArrowRight');
    expect(await visibleSection(page)).toEqual(['panel-avance']);
    expect(await page.evaluate(() => document.activeElement.id)).toBe('tab-avance');
    await page.keyboard.press('End');
    expect(await visibleSection(page)).toEqual(['panel-historique']);
    await page.keyboard.press('ArrowRight');
    expect(await visibleSection(page)).toEqual(['panel-accueil']);
  });

  it('starts in the remembered language, French otherwise', async () => {
    const french = await open();
    expect(await text(french.page, '#tab-avance')).toBe('Préférences');
    expect(await french.page.getAttribute('html', 'lang')).toBe('fr');
    for (const [stored, label] of [['nl', 'Voorkeuren'], ['de', 'Einstellungen'], ['en', 'Preferences'], ['es', 'Préférences']]) {
      const { page } = await open({ storage: { 'murmaline.ui_locale': stored } });
      expect(await text(page, '#tab-avance')).toBe(label);
    }
  });

  it('shows the badge only during a dictation when the startup setting says so', async () => {
    const { fake } = await open({
      answers: { get_startup_settings: { value: { minimize_to_tray_on_launch: false, close_to_tray: true, badge_visibility: 'dictation', launch_at_login: false } } },
    });
    await expect.poll(() => fake.calls('set_badge_visible')).toEqual([{ command: 'set_badge_visible', args: { visible: false } }]);
    await fake.emit('recording_state', { state: 'recording', timestamp_ms: 1_700_000_001_000 });
    await fake.emit('recording_state', { state: 'recording', timestamp_ms: 1_700_000_001_000 });
    await fake.emit('recording_state', { state: 'processing', timestamp_ms: 1_700_000_002_000 });
    await fake.emit('recording_state', { state: 'idle', timestamp_ms: 1_700_000_003_000 });
    await expect.poll(async () => (await fake.calls('set_badge_visible')).map((call) => call.args.visible)).toEqual([false, true, false]);
    await fake.emit('window_prefs_changed', { minimize_to_tray_on_launch: false, close_to_tray: true, badge_visibility: 'always', launch_at_login: false });
    await expect.poll(async () => (await fake.calls('set_badge_visible')).map((call) => call.args.visible)).toEqual([false, true, false, true]);
  });

  it('runs under the shells\' policy, which refuses inline scripts', async () => {
    const { page, problems } = await open();
    await page.evaluate(() => {
      const script = document.createElement('script');
      script.textContent = 'window.__inline = true;';
      document.body.append(script);
    });
    expect(await page.evaluate(() => window.__inline === true)).toBe(false);
    await expect.poll(() => problems.some((line) => line.includes('Content Security Policy'))).toBe(true);
    // This refusal was the test's own doing.
    problems.length = 0;
  });

  it('says so when the page runs without its bridge', async () => {
    const { page } = await open({ bridge: false });
    expect(await text(page, '[role="alert"]')).toBe("Murmaline n'a pas pu joindre son moteur. Redémarrez l'application.");
  });
});
