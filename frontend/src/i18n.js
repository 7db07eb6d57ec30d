// The interface language. French unless `ui_locale` says Dutch, German or
// English, chosen by the same rule as the tray's labels.

import { messages } from './messages.js';

export const LOCALES = ['fr', 'nl', 'de', 'en'];
export const STORAGE_KEY = 'murmaline.ui_locale';

export function localeFromSetting(value) {
  if (typeof value !== 'string') return 'fr';
  const lower = value.toLowerCase();
  if (lower.startsWith('nl')) return 'nl';
  if (lower.startsWith('de')) return 'de';
  if (lower.startsWith('en')) return 'en';
  return 'fr';
}

// The back end keeps `ui_locale` but has no command that reads it back, so
// the pages keep their own copy of the last choice, shared by both windows.
export function storedLocale(storage) {
  try {
    return localeFromSetting(storage?.getItem(STORAGE_KEY) ?? undefined);
  } catch {
    return 'fr';
  }
}

export function rememberLocale(storage, locale) {
  try {
    storage?.setItem(STORAGE_KEY, locale);
  } catch {
    // Without page storage the choice still holds for this page's life.
  }
}

// t('key', {name: value}) with "{name}" placeholders; a key missing in a
// language falls back to French, then to the key itself.
export function createTranslator(locale) {
  const table = messages[locale] ?? messages.fr;
  const t = (key, params) => {
    const template = table[key] ?? messages.fr[key] ?? key;
    if (!params) return template;
    return template.replace(/\{(\w+)\}/g, (match, name) => (name in params ? String(params[name]) : match));
  };
  t.locale = LOCALES.includes(locale) ? locale : 'fr';
  return t;
}
