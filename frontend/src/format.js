// Number, time and level texts in the interface language.

const INTL_LOCALE = { fr: 'fr-FR', nl: 'nl-NL', de: 'de-DE', en: 'en-GB' };

export function intlLocale(locale) {
  return INTL_LOCALE[locale] ?? INTL_LOCALE.fr;
}

function number(value, locale, digits) {
  return new Intl.NumberFormat(intlLocale(locale), {
    minimumFractionDigits: digits,
    maximumFractionDigits: digits,
  }).format(value);
}

// A duration in seconds: "4,2 s", "1 min 05 s", "1 h 02 min"; a dash when
// there is no usable value.
export function formatDuration(seconds, locale) {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds < 0) return '–';
  if (seconds < 60) return `${number(seconds, locale, seconds < 10 ? 1 : 0)} s`;
  const whole = Math.round(seconds);
  const hours = Math.floor(whole / 3600);
  const minutes = Math.floor((whole % 3600) / 60);
  const rest = whole % 60;
  if (hours > 0) return `${hours} h ${String(minutes).padStart(2, '0')} min`;
  return `${minutes} min ${String(rest).padStart(2, '0')} s`;
}

// Linear sample level (0..1) to dBFS, floored at -100 like the back end's
// level summaries.
export function levelToDbfs(linear) {
  if (typeof linear !== 'number' || !Number.isFinite(linear) || linear <= 0) return -100;
  return Math.max(-100, Math.min(0, 20 * Math.log10(linear)));
}

// Position of a level on the meter: speech sits between -60 dBFS (empty) and
// 0 dBFS (full), which a linear scale would squeeze into the first pixels.
export function levelToMeter(linear) {
  return Math.max(0, Math.min(1, (levelToDbfs(linear) + 60) / 60));
}

export function formatDbfs(linear, locale) {
  return `${number(Math.round(levelToDbfs(linear)), locale, 0)} dBFS`;
}

export function formatClock(timestampMs, locale) {
  if (typeof timestampMs !== 'number' || !Number.isFinite(timestampMs) || timestampMs <= 0) return '';
  return new Intl.DateTimeFormat(intlLocale(locale), {
    hour: '2-digit',
    minute: '2-digit',
    second: '2-digit',
  }).format(new Date(timestampMs));
}

export function formatCount(value, locale) {
  return new Intl.NumberFormat(intlLocale(locale)).format(value);
}

// The first line of a text, cut to `limit` characters, for one-line lists.
export function excerpt(text, limit = 160) {
  if (typeof text !== 'string') return '';
  const flat = text.replace(/\s+/g, ' ').trim();
  if (flat.length <= limit) return flat;
  return `${flat.slice(0, limit - 1).trimEnd()}…`;
}

// Byte units as each language writes them: French counts in octets.
const BYTE_UNITS = { fr: ['o', 'Ko', 'Mo'], nl: ['B', 'KB', 'MB'], de: ['B', 'KB', 'MB'], en: ['B', 'KB', 'MB'] };

// A size in bytes: "840 o", "1,2 Ko", "18,0 Mo" in French, "1.2 KB" in English.
export function formatBytes(bytes, locale) {
  if (typeof bytes !== 'number' || !Number.isFinite(bytes) || bytes < 0) return '–';
  const [b, kb, mb] = BYTE_UNITS[locale] ?? BYTE_UNITS.fr;
  if (bytes < 1024) return `${number(bytes, locale, 0)}\u00a0${b}`;
  if (bytes < 1024 * 1024) return `${number(bytes / 1024, locale, 1)}\u00a0${kb}`;
  return `${number(bytes / (1024 * 1024), locale, 1)}\u00a0${mb}`;
}

// The moments the back end sends: "2026-03-04 09:13:00" (local time, as the
// history keeps it), "2026-12-20T08:00:00Z" or "…+01:00", and the spelling
// "2026-12-20 8:00:00.0 +00:00:00". Answers a Date, or null for any other text.
const MOMENT = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{1,2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?)?\s*(Z|[+-]\d{2}(?::?\d{2})?(?::?\d{2})?)?$/i;

export function parseMoment(text) {
  if (typeof text !== 'string') return null;
  const match = MOMENT.exec(text.trim());
  if (!match) return null;
  const [, year, month, day, hour = '0', minute = '0', second = '0', fraction = '0', zone] = match;
  const parts = [Number(year), Number(month) - 1, Number(day), Number(hour), Number(minute), Number(second), Math.round(Number(`0.${fraction}`) * 1000)];
  if (parts[1] > 11 || parts[2] < 1 || parts[2] > 31 || parts[3] > 23 || parts[4] > 59 || parts[5] > 60) return null;
  if (!zone) {
    const local = new Date(...parts);
    return Number.isNaN(local.getTime()) ? null : local;
  }
  let offsetMinutes = 0;
  if (zone.toUpperCase() !== 'Z') {
    const digits = zone.slice(1).replace(/:/g, '');
    offsetMinutes = (Number(digits.slice(0, 2)) * 60 + Number(digits.slice(2, 4) || 0)) * (zone[0] === '-' ? -1 : 1);
  }
  const utc = Date.UTC(...parts) - offsetMinutes * 60_000;
  return Number.isNaN(utc) ? null : new Date(utc);
}

// A moment in the interface language ("4 mars 2026 à 09:13"); a date without
// a time of day is shown as a date only. A text that is no moment is shown
// as it came.
export function formatMoment(text, locale) {
  const moment = parseMoment(text);
  if (!moment) return typeof text === 'string' ? text : '';
  const dateOnly = /^\d{4}-\d{2}-\d{2}$/.test(text.trim());
  return new Intl.DateTimeFormat(intlLocale(locale), dateOnly ? { dateStyle: 'long' } : { dateStyle: 'medium', timeStyle: 'short' }).format(moment);
}
