// Pure rules of the item list: locking, tabs, filtering, sorting, presets and the
// selection that a cleanup may act on.

export function isLocked(item) {
  return item.sessionState === 'active' || item.isPinned === true;
}

export const TABS = ['all', 'worktrees', 'sessions', 'caches', 'history', 'active'];

const TAB_CATEGORIES = {
  worktrees: ['worktree', 'orphaned_git_meta'],
  sessions: ['session_data'],
  caches: ['cache'],
  history: ['archived_history'],
};

export const RISK_LEVELS = ['safe_zero_loss', 'history_old', 'caution_backup', 'protected_active'];

function riskRank(level) {
  const rank = RISK_LEVELS.indexOf(level);
  return rank < 0 ? RISK_LEVELS.length : rank;
}

function inTab(item, tab) {
  const categories = TAB_CATEGORIES[tab];
  return !categories || categories.includes(item.category);
}

export function tabCounts(report) {
  const counts = { all: 0, worktrees: 0, sessions: 0, caches: 0, history: 0, active: 0 };
  if (!report) return counts;
  counts.all = report.items.length;
  for (const item of report.items) {
    for (const tab of Object.keys(TAB_CATEGORIES)) {
      if (TAB_CATEGORIES[tab].includes(item.category)) counts[tab] += 1;
    }
  }
  counts.active = (report.activeSessions || []).length;
  return counts;
}

// Reports are replaced, never changed in place, so an item's search text is worked out once.
const searchTexts = new WeakMap();

function searchText(item) {
  let text = searchTexts.get(item);
  if (text === undefined) {
    text = joinedSearchFields(item);
    searchTexts.set(item, text);
  }
  return text;
}

function joinedSearchFields(item) {
  return [
    item.name,
    item.path,
    item.sessionNote,
    item.branch ?? '',
    item.githubRepo ?? '',
    item.prTitle ?? '',
    item.appLabel,
  ]
    .join(' ')
    .toLowerCase();
}

const COMPARATORS = {
  size: (a, b) => b.sizeBytes - a.sizeBytes || b.ageHours - a.ageHours,
  age: (a, b) => b.ageHours - a.ageHours || b.sizeBytes - a.sizeBytes,
  risk: (a, b) => riskRank(a.riskLevel) - riskRank(b.riskLevel) || b.sizeBytes - a.sizeBytes,
};

// The items the list shows, as a new array (Array.prototype.sort is stable, so items
// equal on both keys keep the report's order).
export function visibleItems(report, view) {
  if (!report) return [];
  const query = (view.searchText || '').trim().toLowerCase();
  const shown = report.items.filter(
    (item) =>
      (!view.appFilter || item.app === view.appFilter) &&
      (view.riskFilter === 'all' || item.riskLevel === view.riskFilter) &&
      (!view.reviewOnly || item.riskLevel === 'caution_backup' || item.riskLevel === 'history_old') &&
      inTab(item, view.activeTab) &&
      (query === '' || searchText(item).includes(query)),
  );
  return shown.sort(COMPARATORS[view.sortBy] || COMPARATORS.size);
}

export const PRESETS = {
  express: (item) => item.riskLevel === 'safe_zero_loss' && item.safeToAutoSelect === true,
  recommended: (item) =>
    item.riskLevel === 'safe_zero_loss' ||
    (item.riskLevel === 'history_old' && item.safeToAutoSelect === true && item.ageHours >= 168),
  deep: (item) =>
    item.riskLevel === 'safe_zero_loss' || (item.riskLevel === 'history_old' && item.ageHours >= 720),
};

// What a preset does: select its unlocked matches among the visible items, else among
// the whole report (then the filters are reset), else nothing.
export function choosePreset(preset, report, visible) {
  const takes = (item) => !isLocked(item) && PRESETS[preset](item);
  const local = visible.filter(takes);
  if (local.length > 0) return { scope: 'visible', items: local };
  const all = report ? report.items.filter(takes) : [];
  if (all.length > 0) return { scope: 'report', items: all };
  return { scope: 'none', items: [] };
}

export function oneClickDietItems(report) {
  if (!report) return [];
  return report.items.filter(
    (item) => !isLocked(item) && item.category === 'worktree' && item.heavyArtifactsBytes > 0,
  );
}

// The items a cleanup may act on: selected, present in the current report and not
// locked there. An item that became active or pinned after it was ticked drops out.
export function selectedItems(report, selectedIds) {
  if (!report) return [];
  return report.items.filter((item) => selectedIds.has(item.id) && !isLocked(item));
}

export function dietCandidates(items) {
  return items.filter((item) => item.category === 'worktree' && item.heavyArtifactsBytes > 0);
}

export function sumBy(items, key) {
  return items.reduce((sum, item) => sum + (Number(item[key]) || 0), 0);
}
