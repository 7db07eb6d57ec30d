import { describe, expect, it } from 'vitest';
import { createTranslator, localeFromSetting, storedLocale, rememberLocale, STORAGE_KEY } from '../../src/i18n.js';
import { messages } from '../../src/messages.js';

describe('localeFromSetting', () => {
  it.each([
    [undefined, 'fr'],
    [null, 'fr'],
    [5, 'fr'],
    ['', 'fr'],
    ['fr', 'fr'],
    ['NL-be', 'nl'],
    ['nl', 'nl'],
    ['DE', 'de'],
    [' de', 'fr'],
    ['en_US', 'en'],
    ['english', 'en'],
    ['es', 'fr'],
    ['dutch', 'fr'],
  ])('%j gives %s', (value, expected) => {
    expect(localeFromSetting(value)).toBe(expected);
  });
});

describe('stored locale', () => {
  const memory = () => {
    const items = new Map();
    return { getItem: (key) => items.get(key) ?? null, setItem: (key, value) => items.set(key, value) };
  };

  it('is French until a choice is remembered, then follows it', () => {
    const storage = memory();
    expect(storedLocale(storage)).toBe('fr');
    rememberLocale(storage, 'de');
    expect(storage.getItem(STORAGE_KEY)).toBe('de');
    expect(storedLocale(storage)).toBe('de');
  });

  it('falls back to French when page storage refuses access', () => {
    const refusing = {
      getItem() { throw new Error('SecurityError'); },
      setItem() { throw new Error('SecurityError'); },
    };
    expect(storedLocale(refusing)).toBe('fr');
    expect(() => rememberLocale(refusing, 'en')).not.toThrow();
    expect(storedLocale(null)).toBe('fr');
  });
});

describe('translator', () => {
  it('fills placeholders and leaves unknown ones visible', () => {
    const t = createTranslator('en');
    expect(t('history.page', { page: 3 })).toBe('Page 3');
    expect(t('history.page')).toBe('Page {page}');
    expect(t('history.purge_body', { rows: 2 })).toBe('2 and {audio} will be cleared.');
  });

  it.each([
    ['fr', 0, '0 dictée'],
    ['fr', 1, '1 dictée'],
    ['fr', 2, '2 dictées'],
    ['fr', 12345, '12\u202f345 dictées'],
    ['de', 1, '1 Diktat'],
    ['de', 0, '0 Diktate'],
    ['en', 1, '1 dictation'],
    ['nl', 3, '3 dictaten'],
  ])('chooses the %s plural form for %d', (code, count, expected) => {
    expect(createTranslator(code)('history.purge_rows', { count })).toBe(expected);
  });

  it('falls back to French, then to the key', () => {
    expect(createTranslator('xx')('nav.avance')).toBe('Préférences');
    expect(createTranslator('xx').locale).toBe('fr');
    expect(createTranslator('de')('no.such.key')).toBe('no.such.key');
  });

  it('names the sections in each language', () => {
    expect(['fr', 'nl', 'de', 'en'].map((code) => createTranslator(code)('nav.avance'))).toEqual([
      'Préférences', 'Voorkeuren', 'Einstellungen', 'Preferences',
    ]);
    expect(['fr', 'nl', 'de', 'en'].map((code) => createTranslator(code)('nav.historique'))).toEqual([
      'Historique', 'Geschiedenis', 'Verlauf', 'History',
    ]);
  });

  // A plural record counts by the placeholders of its "other" form, which
  // every language has.
  const forms = (value) => (typeof value === 'string' ? [value] : Object.values(value));
  const placeholders = (value) => [...new Set(forms(value).flatMap((text) => [...text.matchAll(/\{(\w+)\}/g)].map((match) => match[1])))].sort();

  it.each(['nl', 'de', 'en'])('%s has every French key with the same placeholders', (code) => {
    const french = messages.fr;
    const other = messages[code];
    expect(Object.keys(other).sort()).toEqual(Object.keys(french).sort());
    for (const key of Object.keys(french)) {
      expect(placeholders(other[key]), key).toEqual(placeholders(french[key]));
      expect(typeof other[key], key).toBe(typeof french[key]);
      for (const text of forms(other[key])) expect(text.trim(), key).not.toBe('');
      if (typeof other[key] === 'object') expect(Object.keys(other[key]), key).toContain('other');
    }
  });

  // French puts a no-break space before : ; ? ! and inside « », so that a
  // line never starts with the sign.
  it('keeps French punctuation on the line of its word', () => {
    for (const [key, value] of Object.entries(messages.fr)) {
      for (const text of forms(value)) {
        expect(text, key).not.toMatch(/ [:;?!»]|« /);
        expect(text, key).not.toMatch(/\(s\)/);
      }
    }
  });
});
