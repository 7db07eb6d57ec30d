import { describe, expect, it } from 'vitest';
import { screenshot, text } from './harness.js';
import { usePages } from './setup.js';

const open = usePages();

async function openBadge(options = {}) {
  const handle = await open({ label: 'badge', ...options });
  await expect.poll(() => text(handle.page, '[data-testid="badge-state"]')).not.toBe('');
  return handle;
}

describe('badge', () => {
  it('shows the state and the live level on a transparent window', async () => {
    const { page, fake } = await openBadge();
    expect(await text(page, '[data-testid="badge-state"]')).toBe('Prêt');
    expect(await page.evaluate(() => [getComputedStyle(document.documentElement).backgroundColor, getComputedStyle(document.body).backgroundColor])).toEqual(['rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)']);
    expect(await fake.calls('get_recording_state')).toHaveLength(1);
    // The badge window never drives the badge's own visibility.
    expect(await fake.calls('set_badge_visible')).toEqual([]);
    await screenshot(page, 'badge-idle');

    await fake.emit('recording_state', { state: 'recording', timestamp_ms: 1_700_000_001_000 });
    await fake.emit('recording_audio_level', { rms: 0.2, peak: 0.6, timestamp_ms: 1_700_000_001_080 });
    expect(await text(page, '[data-testid="badge-state"]')).toBe('Enregistrement');
    expect(await page.locator('[data-testid="badge-level"] .bar.on').count()).toBe(4);
    await screenshot(page, 'badge-recording');

    await fake.emit('recording_state', { state: 'processing', timestamp_ms: 1_700_000_002_000 });
    expect(await page.isHidden('[data-testid="badge-level"]')).toBe(true);
    await screenshot(page, 'badge-processing');

    await fake.emit('recording_error', { audio_saved: false, history_recorded: false, message: 'no input device available', source: 'audio', workflow_id: 'w' });
    await fake.emit('recording_state', { state: 'error', timestamp_ms: 1_700_000_003_000 });
    expect(await page.getAttribute('.badge-body', 'title')).toBe('no input device available');
    await screenshot(page, 'badge-error');
  });

  it('drags from the grip at once and from the badge once the pointer travels', async () => {
    const { page, fake } = await openBadge();
    const grip = await page.locator('[data-testid="badge-grip"]').boundingBox();
    await page.mouse.move(grip.x + grip.width / 2, grip.y + grip.height / 2);
    await page.mouse.down();
    await expect.poll(async () => (await fake.calls('badge_start_drag')).length).toBe(1);
    await page.mouse.up();
    expect(await fake.calls('focus_main_window')).toEqual([]);

    const body = await page.locator('.badge-body').boundingBox();
    await page.mouse.move(body.x + 40, body.y + body.height / 2);
    await page.mouse.down();
    await page.mouse.move(body.x + 41, body.y + body.height / 2);
    expect(await fake.calls('badge_start_drag')).toHaveLength(1);
    await page.mouse.move(body.x + 60, body.y + body.height / 2);
    await expect.poll(async () => (await fake.calls('badge_start_drag')).length).toBe(2);
    await page.mouse.up();
    expect(await fake.calls('focus_main_window')).toEqual([]);
  });

  it('brings the main window forward on a click or from the keyboard', async () => {
    const { page, fake } = await openBadge({ answers: { focus_main_window: { error: 'main window is unavailable' } } });
    await page.click('.badge-body');
    await expect.poll(async () => (await fake.calls('focus_main_window')).length).toBe(1);
    expect(await fake.lastArgs('focus_main_window')).toBeNull();
    await expect.poll(() => page.locator('[data-testid="badge-open-error"]').textContent()).toBe('La fenêtre principale est indisponible.');

    await fake.setAnswer('focus_main_window', { value: null });
    await page.focus('.badge-body');
    await page.keyboard.press('Enter');
    await expect.poll(async () => (await fake.calls('focus_main_window')).length).toBe(2);
    await expect.poll(() => page.locator('[data-testid="badge-open-error"]').textContent()).toBe('');
  });

  it('speaks the language the main window chose and follows a change', async () => {
    const { page, context } = await openBadge({ storage: { 'murmaline.ui_locale': 'en' } });
    expect(await text(page, '[data-testid="badge-state"]')).toBe('Ready');
    // A second page of the same origin stands for the main window.
    const main = await context.newPage();
    await main.goto('http://murmaline.test/favicon.svg');
    await main.evaluate(() => localStorage.setItem('murmaline.ui_locale', 'nl'));
    await expect.poll(() => text(page, '[data-testid="badge-state"]')).toBe('Klaar');
    expect(await page.getAttribute('html', 'lang')).toBe('nl');
  });
});
