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

// A size in bytes: "840 B", "1,2 KB", "18,0 MB".
export function formatBytes(bytes, locale) {
  if (typeof bytes !== 'number' || !Number.isFinite(bytes) || bytes < 0) return '–';
  if (bytes < 1024) return `${number(bytes, locale, 0)} B`;
  if (bytes < 1024 * 1024) return `${number(bytes / 1024, locale, 1)} KB`;
  return `${number(bytes / (1024 * 1024), locale, 1)} MB`;
}
