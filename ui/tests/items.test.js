import { describe, expect, it } from 'vitest';
import { choosePreset, isLocked, oneClickDietItems, PRESETS, selectedItems, tabCounts, visibleItems } from '../src/items.js';
import { makeReport } from './fixtures.js';

const VIEW = { activeTab: 'all', appFilter: null, riskFilter: 'all', sortBy: 'size', reviewOnly: false, searchText: '' };
const names = (items) => items.map((i) => i.name);
const base = { sessionState: 'inactive_session', isPinned: false, category: 'session_data', sizeBytes: 1, ageHours: 1 };

describe('isLocked', () => {
  it.each([
    [{ sessionState: 'active', isPinned: false }, true],
    [{ sessionState: 'inactive_session', isPinned: true }, true],
    [{ sessionState: 'protected', isPinned: false }, false],
    [{ sessionState: 'safe_cache', isPinned: false }, false],
  ])('%o is locked: %s', (item, locked) => expect(isLocked(item)).toBe(locked));
});

describe('visibleItems', () => {
  const report = makeReport();

  it.each([
    [{ activeTab: 'worktrees' }, ['wt-merged', 'wt-dirty', 'main-checkout', 'wt-pinned', 'price-$&-$$', 'gone-wt']],
    [{ activeTab: 'history' }, ['history.jsonl.zst']],
    [{ activeTab: 'caches', appFilter: 'hermes' }, ['hermes-backup']],
    [{ reviewOnly: true, riskFilter: 'safe_zero_loss' }, []],
    [{ searchText: '  CLAUDE-Ca ' }, ['claude-cache']],
    [{ searchText: 'wt-dirty /h/code' }, ['wt-dirty']],
    [{ searchText: '42' }, []],
    [{ searchText: 'acme/app' }, ['wt-merged']],
  ])('%o shows %o', (change, expected) => {
    expect(names(visibleItems(report, { ...VIEW, ...change }))).toEqual(expected);
  });

  it('breaks ties by the second key and then keeps the report order', () => {
    const items = [
      { ...base, name: 'a', sizeBytes: 10, ageHours: 5 },
      { ...base, name: 'b', sizeBytes: 10, ageHours: 9 },
      { ...base, name: 'c', sizeBytes: 20, ageHours: 5 },
      { ...base, name: 'd', sizeBytes: 10, ageHours: 9 },
    ];
    const r = { items };
    expect(names(visibleItems(r, VIEW))).toEqual(['c', 'b', 'd', 'a']);
    expect(names(visibleItems(r, { ...VIEW, sortBy: 'age' }))).toEqual(['b', 'd', 'c', 'a']);
    expect(names(r.items)).toEqual(['a', 'b', 'c', 'd']);
  });

  it('counts tabs over the whole report, orphaned metadata under worktrees, all sessions under Live', () => {
    expect(tabCounts(report)).toEqual({ all: 12, worktrees: 6, sessions: 3, caches: 2, history: 1, active: 2 });
    expect(tabCounts(null).all).toBe(0);
  });
});

describe('presets', () => {
  const h = (fields) => ({ ...base, riskLevel: 'history_old', ...fields });
  it.each([
    ['express', { ...base, riskLevel: 'safe_zero_loss', safeToAutoSelect: false }, false],
    ['recommended', { ...base, riskLevel: 'safe_zero_loss', safeToAutoSelect: false }, true],
    ['recommended', h({ safeToAutoSelect: true, ageHours: 168 }), true],
    ['recommended', h({ safeToAutoSelect: true, ageHours: 167.9 }), false],
    ['recommended', h({ safeToAutoSelect: false, ageHours: 900 }), false],
    ['deep', h({ safeToAutoSelect: true, ageHours: 200 }), false],
    ['deep', h({ safeToAutoSelect: false, ageHours: 720 }), true],
    ['deep', { ...base, riskLevel: 'caution_backup', ageHours: 9000 }, false],
  ])('%s takes %o: %s', (preset, item, taken) => expect(PRESETS[preset](item)).toBe(taken));

  it('looks beyond the visible list only when nothing visible matches, and never takes a locked item', () => {
    const report = makeReport();
    const caches = visibleItems(report, { ...VIEW, activeTab: 'caches' });
    expect(choosePreset('express', report, caches)).toMatchObject({ scope: 'visible' });
    expect(names(choosePreset('express', report, caches).items)).toEqual(['claude-cache']);
    const history = visibleItems(report, { ...VIEW, activeTab: 'history' });
    const wide = choosePreset('express', report, history);
    expect(wide.scope).toBe('report');
    expect(names(wide.items)).toEqual(['claude-cache', 'wt-merged', 'gone-wt']);
    expect(choosePreset('express', { items: [] }, []).scope).toBe('none');
  });

  it('one-click diet takes unlocked worktrees with heavy folders of every source and risk', () => {
    expect(names(oneClickDietItems(makeReport()))).toEqual(['wt-merged', 'wt-dirty', 'price-$&-$$']);
  });
});

describe('selectedItems', () => {
  it('keeps only selected ids that the report holds and that are not locked there', () => {
    const report = makeReport();
    const ids = new Set(['git_workspace::/h/code/app/wt-merged', 'claude::/h/.claude/projects/live', 'gone::/x']);
    expect(names(selectedItems(report, ids))).toEqual(['wt-merged']);
    const later = makeReport({
      items: report.items.map((i) => (i.name === 'wt-merged' ? { ...i, isPinned: true } : i)),
    });
    expect(selectedItems(later, ids)).toEqual([]);
  });
});
