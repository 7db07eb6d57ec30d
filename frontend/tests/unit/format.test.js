import { describe, expect, it } from 'vitest';
import { excerpt, formatDbfs, formatDuration, formatMoment, levelToDbfs, levelToMeter, parseMoment } from '../../src/format.js';

describe('formatDuration', () => {
  it.each([
    [4.2, 'fr', '4,2 s'],
    [4.2, 'en', '4.2 s'],
    [0, 'fr', '0,0 s'],
    [42.4, 'fr', '42 s'],
    [59.6, 'de', '60 s'],
    [65, 'fr', '1 min 05 s'],
    [3725, 'en', '1 h 02 min'],
    [null, 'fr', '–'],
    [Number.NaN, 'fr', '–'],
    [-1, 'fr', '–'],
    ['4', 'fr', '–'],
  ])('%j in %s is %j', (seconds, locale, expected) => {
    expect(formatDuration(seconds, locale).replace(/\u202f|\u00a0/g, ' ')).toBe(expected);
  });
});

describe('levels', () => {
  it.each([
    [1, 0],
    [0.1, -20],
    [0.01, -40],
    [0, -100],
    [-0.5, -100],
    [Number.NaN, -100],
    [1e-9, -100],
    [3, 0],
  ])('linear %j is %j dBFS', (linear, dbfs) => {
    expect(levelToDbfs(linear)).toBeCloseTo(dbfs, 6);
  });

  it('maps -60..0 dBFS onto the meter and clamps outside it', () => {
    expect(levelToMeter(1)).toBe(1);
    expect(levelToMeter(0.001)).toBeCloseTo(0, 6);
    expect(levelToMeter(0.0001)).toBe(0);
    expect(levelToMeter(0.1)).toBeCloseTo(2 / 3, 6);
    expect(formatDbfs(0.1, 'fr')).toBe('-20 dBFS');
  });
});

describe('excerpt', () => {
  it('flattens white space and cuts long texts on a character boundary', () => {
    expect(excerpt('  a\n\n b\tc  ')).toBe('a b c');
    expect(excerpt('x'.repeat(20), 10)).toBe(`${'x'.repeat(9)}…`);
    expect(excerpt(null)).toBe('');
  });
});

describe('moments', () => {
  // The history keeps local time without a zone; the service sends UTC.
  it.each([
    ['2026-03-04 09:13:00', new Date(2026, 2, 4, 9, 13, 0)],
    ['2026-03-04T09:13', new Date(2026, 2, 4, 9, 13, 0)],
    ['2026-12-20T08:00:00Z', new Date(Date.UTC(2026, 11, 20, 8))],
    ['2026-12-20T08:00:00.250+01:00', new Date(Date.UTC(2026, 11, 20, 7, 0, 0, 250))],
    ['2026-12-20 8:00:00.0 +00:00:00', new Date(Date.UTC(2026, 11, 20, 8))],
    ['2026-12-20T08:00:00-0530', new Date(Date.UTC(2026, 11, 20, 13, 30))],
  ])('%s', (text, expected) => {
    expect(parseMoment(text)?.getTime()).toBe(expected.getTime());
  });

  it.each([['yesterday'], ['2026-13-01 10:00'], ['2026-02-30x'], [''], [null], [17]])('%j is no moment', (text) => {
    expect(parseMoment(text)).toBeNull();
  });

  it('writes a moment in the interface language and leaves other texts as they came', () => {
    const utc = '2026-03-04T09:13:00Z';
    const local = new Date(Date.UTC(2026, 2, 4, 9, 13));
    const clock = (locale) => new Intl.DateTimeFormat(locale, { hour: '2-digit', minute: '2-digit' }).format(local);
    expect(formatMoment(utc, 'fr')).toContain('mars 2026');
    expect(formatMoment(utc, 'fr')).toContain(clock('fr-FR'));
    expect(formatMoment(utc, 'de')).toContain('04.03.2026');
    expect(formatMoment(utc, 'en')).toContain('Mar 2026');
    expect(formatMoment('2026-12-20', 'fr')).toBe('20 décembre 2026');
    expect(formatMoment('soon', 'fr')).toBe('soon');
    expect(formatMoment(undefined, 'fr')).toBe('');
  });
});
