import { describe, expect, it } from 'vitest';
import { screenshot, text } from './harness.js';
import { usePages } from './setup.js';

const open = usePages();

describe('content feed', () => {
  it('lists the feed of the update channel and language, opens an item and keeps the feed for its scope', async () => {
    const { page, fake } = await open({ answers: { get_update_settings: { value: { channel: 'beta' } } } });
    await expect.poll(() => page.locator('[data-testid="feed-list"] li').count()).toBe(2);
    expect(await fake.lastArgs('backend_content_feed')).toEqual({ channel: 'beta', locale: 'fr' });
    expect(await page.locator('#content-feed .tag').allInnerTexts()).toEqual(['Nouveauté', 'Aide']);

    const toggle = page.locator('[data-slug="raccourcis"] .feed-title');
    await toggle.click();
    await expect.poll(() => toggle.getAttribute('aria-expanded')).toBe('true');
    expect(await fake.lastArgs('backend_content_item')).toEqual({ slug: 'raccourcis', channel: 'beta', locale: 'fr' });
    expect(await page.textContent('[data-slug="raccourcis"] .feed-body h4')).toBe('Raccourcis');
    expect(await text(page, '[data-slug="raccourcis"] .feed-body p')).toBe('Tapez deux fois sur Maj pour dicter.\nTapez deux fois sur Ctrl pour le profil secondaire.');
    await screenshot(page, 'accueil-feed');
    await toggle.click();
    expect(await page.isHidden('[data-slug="raccourcis"] .feed-body')).toBe(true);

    // Coming back to the section shows the kept feed; refreshing asks again.
    await page.click('#tab-historique');
    await page.click('#tab-accueil');
    await expect.poll(async () => (await fake.calls('backend_content_cache_scope')).length).toBe(2);
    expect((await fake.calls('backend_content_feed')).length).toBe(1);
    await page.click('#content-feed >> text=Actualiser');
    await expect.poll(async () => (await fake.calls('backend_content_feed')).length).toBe(2);
  });

  it('shows a failed feed and a failed item where they were asked for', async () => {
    const { page, fake } = await open({
      answers: {
        backend_content_feed: { error: JSON.stringify({ type: 'request_error', status: null, message: 'dns failure', request_id: null }) },
        backend_content_item: { error: 'Invalid content slug' },
      },
    });
    await expect.poll(() => text(page, '[data-testid="feed-status"]')).toBe('Le service est injoignable\u00a0: dns failure');
    await fake.setAnswer('backend_content_feed', { value: { channel: 'stable', count: 1, items: [{ slug: 'aide', title: 'Aide', kind: 'help' }, { slug: 'Bad Slug', title: 'x' }] } });
    await page.click('#content-feed >> text=Actualiser');
    await expect.poll(() => page.locator('[data-testid="feed-list"] li').count()).toBe(1);
    await page.click('[data-slug="aide"] .feed-title');
    await expect.poll(() => text(page, '[data-slug="aide"] [role="status"]')).toBe('Invalid content slug');
  });
});
