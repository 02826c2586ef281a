import { formatBytes } from '../format.js';

export function AppsStrip({ t, report, appFilter, onPick }) {
  const apps = report?.apps ?? [];
  return (
    <div className="apps-strip">
      {apps.map((summary) => (
        <button
          key={summary.app}
          type="button"
          className={`app-card${appFilter === summary.app ? ' active' : ''}`}
          aria-pressed={appFilter === summary.app}
          title={(summary.detectedPaths || []).join('\n')}
          onClick={() => onPick(appFilter === summary.app ? null : summary.app)}
        >
          <div className="app-card-top">
            <span>{summary.label}</span>
            <span
              className={`dot${summary.processRunning ? ' running' : ''}`}
              title={summary.processRunning ? t.processRunning : t.processStopped}
            />
          </div>
          <div className="app-card-size">{formatBytes(summary.reclaimableBytes)}</div>
          <div className="app-card-meta">
            {summary.totalItems} {summary.totalItems === 1 ? t.itemsWord[0] : t.itemsWord[1]}
            {summary.activeSessionsCount > 0 && ` · ${summary.activeSessionsCount} ${t.activeLabel}`}
          </div>
        </button>
      ))}
    </div>
  );
}
