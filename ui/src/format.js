import { LANGUAGE_CODES, translationTables } from './i18n/index.js';

// The interface language: an exact code from the settings, else the web view's own
// language ("pt…" → pt-BR, "es…" → es, anything else or nothing → en).
export function resolveLanguage(setting, viewLanguage) {
  if (LANGUAGE_CODES.includes(setting)) return setting;
  const reported = String(viewLanguage || 'en').toLowerCase();
  if (reported.startsWith('pt')) return 'pt-BR';
  if (reported.startsWith('es')) return 'es';
  return 'en';
}

export function tableFor(setting, viewLanguage) {
  return translationTables[resolveLanguage(setting, viewLanguage)];
}

const KB = 1024;
const MB = 1024 * KB;
const GB = 1024 * MB;

// Half-way values round up; the unit is chosen before rounding, so 1,048,575 bytes
// reads "1024 KB".
function fixed(value, decimals) {
  const f = 10 ** decimals;
  return (Math.round(value * f) / f).toFixed(decimals);
}

export function formatBytes(bytes) {
  const n = Number(bytes);
  if (!(n > 0)) return '0 B';
  if (n >= GB) return `${fixed(n / GB, 2)} GB`;
  if (n >= MB) return `${fixed(n / MB, 1)} MB`;
  if (n >= KB) return `${fixed(n / KB, 0)} KB`;
  return `${n} B`;
}

export function formatAge(t, ageHours) {
  const h = Number(ageHours);
  if (!(h >= 1)) return t.ageLessHour;
  if (h < 24) return t.ageHours(Math.floor(h));
  const days = Math.floor(h / 24);
  if (days < 30) return t.ageDays(days);
  return t.ageMonths(Math.floor(days / 30));
}

function own(table, key) {
  return Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
}

// The label a table gives a code, or the code itself where the table has none.
export function labelFor(labels, code) {
  return Object.prototype.hasOwnProperty.call(labels, code) ? labels[code] : code;
}

// The explanation of an item: its impact text with the first "{app}" replaced by the
// source's label (taken literally), or the scanner's own note for an unknown code.
export function impactText(t, item) {
  const text = own(t.impacts, item.impactCode) || item.sessionNote || '';
  const at = text.indexOf('{app}');
  if (at < 0) return text;
  return text.slice(0, at) + String(item.appLabel ?? '') + text.slice(at + '{app}'.length);
}

// The text of a failed command: one of the known codes translated, anything else as the
// core wrote it.
export function formatError(t, failure) {
  let text;
  if (failure === undefined || failure === null) text = '';
  else if (failure instanceof Error) text = failure.message;
  else text = String(failure);
  text = text.trim();
  return own(t.errors, text) || text;
}

// Whole minutes since the scan, never below zero.
export function minutesSince(scannedAtEpoch, nowEpoch) {
  return Math.max(0, Math.floor((nowEpoch - scannedAtEpoch) / 60));
}

export function lastScanText(t, scannedAtEpoch, nowEpoch) {
  const minutes = minutesSince(scannedAtEpoch, nowEpoch);
  return t.lastScanLabel(minutes < 1 ? t.lastScanNow : t.lastScanMins(minutes));
}
