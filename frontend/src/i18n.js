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
// language falls back to French, then to the key itself. A text that depends
// on a number is a record of plural forms ({one, other}, as Intl.PluralRules
// names them), chosen by the `count` parameter, which is written with the
// language's digit grouping.
export function createTranslator(locale) {
  const code = LOCALES.includes(locale) ? locale : 'fr';
  const table = messages[code];
  const plurals = new Intl.PluralRules(code);
  const numbers = new Intl.NumberFormat(code);
  const t = (key, params) => {
    let template = table[key] ?? messages.fr[key] ?? key;
    let values = params;
    if (typeof template === 'object') {
      const count = Number(params?.count);
      template = template[plurals.select(Number.isFinite(count) ? count : 0)] ?? template.other;
      if (Number.isFinite(count)) values = { ...params, count: numbers.format(count) };
    }
    if (!values) return template;
    return template.replace(/\{(\w+)\}/g, (match, name) => (name in values ? String(values[name]) : match));
  };
  t.locale = code;
  return t;
}
