import { describe, expect, it } from 'vitest';
import { screenshot } from './harness.js';
import { usePages } from './setup.js';

const open = usePages();

// The window sizes a user works in: the default window, a narrow one, and
// the default one at 200 % zoom (half the CSS pixels, twice the density).
const SIZES = [
  ['980', { viewport: { width: 980, height: 720 } }],
  ['640', { viewport: { width: 640, height: 720 } }],
  ['zoom200', { viewport: { width: 490, height: 360 }, deviceScaleFactor: 2 }],
];

const SECTIONS = {
  accueil: '.dictation-card',
  avance: '#speechmike-map select',
  historique: '[data-testid="records"] > li',
};

// What sticks out sideways: the page's own width beyond the window, and the
// elements whose right edge passes it.
const overflow = (page) => page.evaluate(() => {
  const width = document.documentElement.clientWidth;
  const wide = [...document.querySelectorAll('body *')]
    .filter((element) => element.getClientRects().length > 0 && element.getBoundingClientRect().right > width + 1)
    .filter((element) => !element.closest('.visually-hidden'))
    .slice(0, 5)
    .map((element) => `${element.localName}.${element.className}`);
  return { scroll: document.documentElement.scrollWidth - width, wide };
});

describe('layout', () => {
  it.each(SIZES.flatMap(([size, options]) => ['fr', 'de'].map((language) => [size, language, options])))(
    'reflows without sideways scrolling at %s in %s', async (size, language, options) => {
      const { page } = await open({ storage: { 'murmaline.ui_locale': language }, contextOptions: options });
      for (const [section, ready] of Object.entries(SECTIONS)) {
        await page.click(`#tab-${section}`);
        await expect.poll(() => page.locator(ready).count()).toBeGreaterThan(0);
        await page.evaluate(() => window.scrollTo(0, 0));
        expect(await overflow(page), `${section}`).toEqual({ scroll: 0, wide: [] });
        await screenshot(page, `layout-${language}-${size}-${section}`, { fullPage: true });
      }
    });

  it('keeps the control that gets the focus clear of the sticky top bar', async () => {
    const { page } = await open({ contextOptions: { viewport: { width: 640, height: 720 } } });
    await page.click('#tab-avance');
    const field = page.locator('#recording-settings input[name="max_recording_seconds"]');
    await expect.poll(() => field.inputValue()).toBe('600');
    await field.fill('5');
    // From the bottom of the page, a refused save brings its field back into view.
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
    await page.evaluate(() => {
      const save = document.querySelector('#recording-settings button[type="submit"]');
      save.focus({ preventScroll: true });
      save.click();
    });
    await expect.poll(() => field.getAttribute('aria-invalid')).toBe('true');
    expect(await page.evaluate(() => document.activeElement.name)).toBe('max_recording_seconds');
    const [bar, box] = await Promise.all([page.locator('.topbar').boundingBox(), field.boundingBox()]);
    expect(box.y).toBeGreaterThanOrEqual(bar.y + bar.height);

    // Walking back with Shift+Tab never leaves the focus under the bar.
    const hidden = [];
    for (let step = 0; step < 120; step += 1) {
      await page.keyboard.press('Shift+Tab');
      const place = await page.evaluate(() => {
        const element = document.activeElement;
        if (!element || element.closest('.topbar') || element === document.body) return null;
        const bar = document.querySelector('.topbar').getBoundingClientRect();
        const rect = element.getBoundingClientRect();
        return rect.top < bar.bottom - 1 ? `${element.localName} ${element.getAttribute('name') ?? element.textContent.trim()}` : null;
      });
      if (place) hidden.push(place);
    }
    expect(hidden).toEqual([]);
  });

  it('holds the animations still when the desktop asks for reduced motion', async () => {
    const { page, fake } = await open({ contextOptions: { reducedMotion: 'reduce' } });
    await fake.emit('recording_state', { state: 'recording', timestamp_ms: 1_700_000_001_000 });
    const duration = await page.locator('.dictation-card .state-dot').evaluate((element) => parseFloat(getComputedStyle(element).animationDuration));
    expect(duration).toBeLessThan(0.001);
  });
});
