// The settings' number fields: empty, 0 or not a number gives the default, then the
// value is raised to the minimum. No upper clamp and no rounding.
export const NUMBER_FIELDS = [
  { label: 'settingsScanInterval', key: 'scanIntervalMinutes', min: 1, max: 1440, step: 1, fallback: 15 },
  { label: 'settingsStaleHours', key: 'staleHoursThreshold', min: 1, max: 720, step: 1, fallback: 24 },
  { label: 'settingsAlertGb', key: 'alertThresholdGb', min: 0, max: undefined, step: 0.5, fallback: 0 },
  { label: 'settingsAutoDays', key: 'autoCleanCacheDays', min: 1, max: 365, step: 1, fallback: 7 },
];

export function ruleNumber(field, text) {
  const n = Number(text);
  const value = Number.isNaN(n) || n === 0 ? field.fallback : n;
  return Math.max(field.min, value);
}

// The settings with every field that is still being typed in replaced by its ruled value.
export function applyDrafts(settings, drafts) {
  const next = { ...settings };
  for (const field of NUMBER_FIELDS) {
    if (Object.prototype.hasOwnProperty.call(drafts, field.key)) {
      next[field.key] = ruleNumber(field, drafts[field.key]);
    }
  }
  return next;
}
