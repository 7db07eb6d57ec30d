// The service's news and help items for this channel and language. Feeds are
// kept per cache scope (service address, key and device), so that showing
// the section again costs no request until the user refreshes.

import { h } from '../dom.js';
import { createStatus, runAction } from '../feedback.js';
import { feedItems, markdownBlocks } from '../service_args.js';

const cache = new Map();

export function feedCard(ctx) {
  const { api, t } = ctx;
  let items = [];
  let channel = 'stable';
  let openSlug = null;

  const list = h('ul', { class: 'feed-list', 'aria-label': t('feed.title'), 'data-testid': 'feed-list' });
  const status = createStatus();
  status.element.dataset.testid = 'feed-status';
  const refresh = h('button', { type: 'button', class: 'secondary small', text: t('feed.refresh') });
  const element = h('section', { class: 'card feed-card', id: 'content-feed', 'aria-labelledby': 'feed-title' },
    h('div', { class: 'card-head' }, h('h2', { id: 'feed-title', text: t('feed.title') }), refresh),
    list,
    status.element,
  );

  function render() {
    list.replaceChildren(...items.map((item) => {
      const body = h('div', { class: 'feed-body', id: `feed-body-${item.slug}`, hidden: openSlug !== item.slug, 'data-testid': 'feed-body' });
      const itemStatus = createStatus('inline');
      const toggle = h('button', {
        type: 'button', class: 'link feed-title', text: item.title,
        'aria-expanded': openSlug === item.slug ? 'true' : 'false', 'aria-controls': body.id,
      });
      toggle.addEventListener('click', async () => {
        if (openSlug === item.slug) {
          openSlug = null;
          body.hidden = true;
          toggle.setAttribute('aria-expanded', 'false');
          return;
        }
        const result = await runAction({
          controls: [toggle], status: itemStatus, busyText: t('common.loading'),
          work: () => api.invoke('backend_content_item', { slug: item.slug, channel, locale: t.locale }),
        });
        if (!result.ok) return;
        openSlug = item.slug;
        for (const other of list.querySelectorAll('.feed-body')) other.hidden = other !== body;
        for (const other of list.querySelectorAll('.feed-title')) other.setAttribute('aria-expanded', other === toggle ? 'true' : 'false');
        const markdown = typeof result.value?.body_markdown === 'string' ? result.value.body_markdown : item.summary;
        body.replaceChildren(...markdownBlocks(markdown).map((block) => h(block.kind === 'heading' ? 'h4' : 'p', { text: block.text })));
        body.hidden = false;
      });
      return h('li', { class: `feed-item priority-${item.priority}`, 'data-slug': item.slug },
        h('div', { class: 'feed-head' },
          h('span', { class: 'tag', text: t(`feed.kind_${item.kind}`).startsWith('feed.') ? item.kind : t(`feed.kind_${item.kind}`) }),
          toggle,
          itemStatus.element),
        item.summary ? h('p', { class: 'muted feed-summary', text: item.summary }) : null,
        body);
    }));
  }

  async function fetchFeed(key) {
    const result = await runAction({
      controls: [refresh], status, busyText: t('feed.loading'),
      work: () => api.invoke('backend_content_feed', { channel, locale: t.locale }),
    });
    if (!result.ok) return;
    items = feedItems(result.value);
    if (key) cache.set(key, items);
    if (items.length === 0) status.info(t('feed.empty'));
    render();
  }

  async function load({ force = false } = {}) {
    const [settings, scope] = await Promise.allSettled([
      api.invoke('get_update_settings'),
      api.invoke('backend_content_cache_scope'),
    ]);
    channel = settings.status === 'fulfilled' && settings.value?.channel === 'beta' ? 'beta' : 'stable';
    const key = scope.status === 'fulfilled' && typeof scope.value === 'string' ? `${scope.value}|${channel}|${t.locale}` : null;
    if (!force && key && cache.has(key)) {
      items = cache.get(key);
      render();
      return;
    }
    await fetchFeed(key);
  }

  refresh.addEventListener('click', () => load({ force: true }));

  return { element, load };
}
