// Starts the page of the window it runs in: the badge, or the main window
// with its three sections.

import { h } from './dom.js';
import { createApi } from './bridge.js';
import { createTranslator, rememberLocale, storedLocale, STORAGE_KEY, localeFromSetting } from './i18n.js';
import { badgeShouldBeVisible, createStore, dictationReducer, initialDictation } from './state.js';
import { createProfiles } from './profiles.js';
import { useErrorTexts } from './feedback.js';
import { mountBadge } from './views/badge.js';
import { mountHome } from './views/home.js';
import { mountSettings } from './views/settings.js';
import { mountHistory } from './views/history.js';

export const SECTIONS = ['accueil', 'avance', 'historique'];

// Events that change what both windows show of the dictation.
const DICTATION_EVENTS = [
  'recording_state', 'recording_audio_level', 'recording_error', 'transcription_result',
  'injection_failed', 'injection_succeeded', 'text_injected', 'hotkey_triggered',
  'speechmike_action', 'speechmike_status', 'dictation_context_session',
  'text_action_state', 'text_action_result',
];

export function startApp({ win, bridge }) {
  const api = createApi(bridge);
  const store = createStore(dictationReducer, initialDictation);
  for (const event of DICTATION_EVENTS) api.listen(event, (payload) => store.dispatch({ type: event, payload }));
  const root = win.document.getElementById('app');
  const storage = safeStorage(win);
  if (api.label === 'badge') return startBadge({ win, api, store, root, storage });
  return startMain({ win, api, store, root, storage });
}

function safeStorage(win) {
  try {
    return win.localStorage;
  } catch {
    return null;
  }
}

function applyLocale(win, locale) {
  win.document.documentElement.lang = locale;
  const t = createTranslator(locale);
  useErrorTexts(t);
  return t;
}

// A view of the store whose subscriptions end together, when the page is
// built again in another language.
function scopedStore(store) {
  const subscriptions = [];
  return {
    get: store.get,
    dispatch: store.dispatch,
    subscribe(listener) {
      const unsubscribe = store.subscribe(listener);
      subscriptions.push(unsubscribe);
      return unsubscribe;
    },
    dispose() {
      for (const unsubscribe of subscriptions.splice(0)) unsubscribe();
    },
  };
}

function startBadge({ win, api, store, root, storage }) {
  win.document.documentElement.classList.add('badge-window');
  win.document.body.classList.add('badge-window');
  let scope = null;
  const mount = (locale) => {
    const t = applyLocale(win, locale);
    scope?.dispose();
    scope = scopedStore(store);
    root.replaceChildren();
    mountBadge(root, { api, t, store: scope }).load();
  };
  mount(storedLocale(storage));
  // The main window changed the language: follow it.
  win.addEventListener('storage', (event) => {
    if (event.key === STORAGE_KEY) mount(localeFromSetting(event.newValue ?? undefined));
  });
  return { api, store };
}

function startMain({ win, api, store, root, storage }) {
  win.document.body.classList.add('main-window');
  const profiles = createProfiles(api);
  let section = 'accueil';
  let views = null;
  let scope = null;
  let tabs = {};
  let panels = {};

  const badge = badgeController(api, store);

  const ctx = { api, store, profiles, changeLocale: null, historyChanged: null };
  // A change to the history made from another section (a transcribed file).
  ctx.historyChanged = () => views?.historique.onUpdated();
  ctx.changeLocale = (locale) => {
    rememberLocale(storage, locale);
    mount(locale);
    // The page was built again: the user is still on the language select.
    views.settings.focusLanguage();
  };
  const topbar = topbarHeight(win);

  function mount(locale) {
    const t = applyLocale(win, locale);
    win.document.title = 'Murmaline';
    views?.settings.hide();
    scope?.dispose();
    scope = scopedStore(store);
    root.replaceChildren();
    const viewCtx = { ...ctx, t, store: scope };
    const tabList = h('div', { class: 'tabs', role: 'tablist', 'aria-label': t('nav.label') });
    tabs = {};
    panels = {};
    for (const name of SECTIONS) {
      const tab = h('button', {
        type: 'button',
        role: 'tab',
        id: `tab-${name}`,
        'aria-controls': `panel-${name}`,
        text: t(`nav.${name}`),
        'data-section': name,
      });
      tab.addEventListener('click', () => show(name));
      tab.addEventListener('keydown', (event) => moveFocus(event, name));
      tabs[name] = tab;
      tabList.append(tab);
      panels[name] = h('section', { class: 'panel', role: 'tabpanel', id: `panel-${name}`, 'aria-labelledby': `tab-${name}`, tabindex: '-1' });
    }
    const header = h('header', { class: 'topbar' }, h('h1', { class: 'brand', text: 'Murmaline' }), tabList);
    topbar.follow(header);
    root.append(
      header,
      h('main', { class: 'content' }, SECTIONS.map((name) => panels[name])),
    );
    views = {
      accueil: mountHome(panels.accueil, viewCtx),
      avance: mountSettings(panels.avance, viewCtx),
      historique: mountHistory(panels.historique, viewCtx),
    };
    views.settings = views.avance;
    show(section, { force: true });
  }

  function moveFocus(event, name) {
    const index = SECTIONS.indexOf(name);
    let target = null;
    if (event.key === 'ArrowRight') target = SECTIONS[(index + 1) % SECTIONS.length];
    else if (event.key === 'ArrowLeft') target = SECTIONS[(index + SECTIONS.length - 1) % SECTIONS.length];
    else if (event.key === 'Home') target = SECTIONS[0];
    else if (event.key === 'End') target = SECTIONS[SECTIONS.length - 1];
    if (!target) return;
    event.preventDefault();
    show(target);
    tabs[target].focus();
  }

  function show(name, { force = false } = {}) {
    if (!SECTIONS.includes(name)) return;
    const changed = name !== section;
    if (changed && section === 'avance') views.settings.hide();
    section = name;
    for (const other of SECTIONS) {
      const active = other === name;
      tabs[other].setAttribute('aria-selected', active ? 'true' : 'false');
      tabs[other].tabIndex = active ? 0 : -1;
      panels[other].hidden = !active;
    }
    root.dataset.section = name;
    // Each section reads its values again when it is shown, so that changes
    // made elsewhere (the tray, another section, the back end) appear.
    if (changed || force) views[name].load();
  }

  api.listen('tray_navigate', (payload) => {
    if (typeof payload === 'string') show(payload.trim());
  });
  api.listen('history_updated', () => views.historique.onUpdated());
  api.listen('backend_config_updated', (payload) => {
    if (payload && typeof payload.api_key_present === 'boolean') views.settings.onKeyPresent(payload.api_key_present);
  });
  api.listen('window_prefs_changed', (payload) => {
    if (!payload || typeof payload !== 'object') return;
    views.settings.onStartupSettings(payload);
    badge.setVisibility(payload.badge_visibility);
  });
  api.listen('updater_download_event', (payload) => views.settings.onUpdaterDownload(payload));
  api.listen('primary_trigger_profile_updated', (payload) => views.settings.onPrimaryUpdated(payload));
  api.listen('speechmike_status', (payload) => {
    if (typeof payload === 'boolean') views.settings.onSpeechMike(payload);
  });

  mount(storedLocale(storage));
  badge.start();
  return { api, store, show };
}

// Keeps --topbar-height at the sticky bar's height, which the page's scroll
// padding leaves free when the focus moves to a control.
function topbarHeight(win) {
  const style = win.document.documentElement.style;
  let observer = null;
  return {
    follow(header) {
      observer?.disconnect();
      if (typeof win.ResizeObserver !== 'function') return;
      observer = new win.ResizeObserver(() => style.setProperty('--topbar-height', `${Math.ceil(header.getBoundingClientRect().height)}px`));
      observer.observe(header);
    },
  };
}

// The main window keeps the badge's visibility in line with the startup
// setting: always on screen, or only while a dictation is under way.
function badgeController(api, store) {
  let visibility = null;
  let shown = null;
  const apply = () => {
    if (visibility === null) return;
    const wanted = badgeShouldBeVisible(visibility, store.get().state);
    if (wanted === shown) return;
    shown = wanted;
    api.invoke('set_badge_visible', { visible: wanted }).catch((error) => {
      shown = null;
      console.warn('set_badge_visible failed', error);
    });
  };
  store.subscribe((value, previous) => {
    if (value.state !== previous.state) apply();
  });
  return {
    setVisibility(value) {
      visibility = value === 'dictation' ? 'dictation' : 'always';
      apply();
    },
    start() {
      api.invoke('get_startup_settings').then(
        (settings) => this.setVisibility(settings?.badge_visibility),
        (error) => console.warn('get_startup_settings failed', error),
      );
    },
  };
}
