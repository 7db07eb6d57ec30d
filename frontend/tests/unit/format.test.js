import { describe, expect, it } from 'vitest';
import { excerpt, formatDbfs, formatDuration, levelToDbfs, levelToMeter } from '../../src/format.js';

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
