import { Archive, FolderGit2, HardDrive, Layers, Search, Sparkles } from '../icons.js';
import { RISK_LEVELS, TABS } from '../items.js';

const TAB_LABELS = {
  all: ['tabAll', Layers],
  worktrees: ['tabWorktrees', FolderGit2],
  sessions: ['tabSessions', null],
  caches: ['tabCaches', HardDrive],
  history: ['tabHistory', Archive],
  active: ['tabLive', null],
};

export function Toolbar({ t, view, setView, counts, selectionCount, onPreset, onClearSelection, onJumpToClean }) {
  const set = (key) => (value) => setView((v) => ({ ...v, [key]: value }));
  const live = view.activeTab === 'active';
  return (
    <div className="toolbar">
      <div className="tabs" role="tablist" aria-label={t.tabAll}>
        {TABS.map((tab) => {
          const [labelKey, Icon] = TAB_LABELS[tab];
          return (
            <button
              key={tab}
              type="button"
              role="tab"
              aria-selected={view.activeTab === tab}
              className={`tab-btn${view.activeTab === tab ? ' active' : ''}`}
              onClick={() => set('activeTab')(tab)}
            >
              {Icon && <Icon size={12} />}
              {t[labelKey]}
              <span className="tab-count">{counts[tab]}</span>
            </button>
          );
        })}
      </div>
      <div className="toolbar-right">
        <div className="search-box">
          <Search size={13} className="search-icon" />
          <input
            className="search-input"
            type="text"
            aria-label={t.searchPlaceholder}
            placeholder={t.searchPlaceholder}
            value={view.searchText}
            onChange={(e) => set('searchText')(e.target.value)}
          />
        </div>
        {!live && (
          <>
            <select
              className="mode-select"
              aria-label={t.sortLabel}
              value={view.sortBy}
              onChange={(e) => set('sortBy')(e.target.value)}
            >
              <option value="size">{t.sortSizeDesc}</option>
              <option value="age">{t.sortAgeDesc}</option>
              <option value="risk">{t.sortRiskAsc}</option>
            </select>
            <select
              className="mode-select"
              aria-label={t.riskFilterAll}
              value={view.riskFilter}
              onChange={(e) => set('riskFilter')(e.target.value)}
            >
              <option value="all">{t.riskFilterAll}</option>
              {RISK_LEVELS.map((level) => (
                <option key={level} value={level}>
                  {t.riskLabels[level]}
                </option>
              ))}
            </select>
            <button type="button" className="btn" title={t.presetExpressTip} onClick={() => onPreset('express')}>
              <Sparkles size={12} color="#34d399" /> {t.presetExpress}
            </button>
            <button type="button" className="btn" title={t.presetRecommendedTip} onClick={() => onPreset('recommended')}>
              {t.presetRecommended}
            </button>
            <button type="button" className="btn" title={t.presetDeepTip} onClick={() => onPreset('deep')}>
              {t.presetDeep}
            </button>
            <button
              type="button"
              className={`btn${view.reviewOnly ? ' btn-preset-active' : ''}`}
              title={t.presetReviewTip}
              aria-pressed={view.reviewOnly}
              onClick={() => set('reviewOnly')(!view.reviewOnly)}
            >
              {t.presetReview}
            </button>
            {selectionCount > 0 && (
              <>
                <button type="button" className="btn btn-ghost" onClick={onClearSelection}>
                  {t.clearSelection(selectionCount)}
                </button>
                <button type="button" className="btn btn-ghost" onClick={onJumpToClean}>
                  {t.jumpToCleanBtn} ↓
                </button>
              </>
            )}
          </>
        )}
      </div>
    </div>
  );
}
