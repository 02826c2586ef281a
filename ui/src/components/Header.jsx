import { FolderGit2, RefreshCw, Scissors, Settings } from '../icons.js';
import { formatBytes, lastScanText } from '../format.js';

const LANGUAGE_BUTTONS = [
  ['pt-BR', 'PT'],
  ['en', 'EN'],
  ['es', 'ES'],
];

function LifetimeTotals({ t, settings }) {
  if (!settings) {
    return (
      <div className="metric-box">
        <div className="metric-label">{t.totalTrashedPrimaryLabel}</div>
        <div className="metric-val">{formatBytes(0)}</div>
        <div className="metric-sub">{t.totalFreedDiskSub(formatBytes(0))}</div>
      </div>
    );
  }
  const trashFirst = settings.useRecycleBin !== false;
  return (
    <div className="metric-box">
      <div className="metric-label">{trashFirst ? t.totalTrashedPrimaryLabel : t.totalFreedDiskLabel}</div>
      <div className="metric-val">
        {formatBytes(trashFirst ? settings.totalTrashedBytes : settings.totalFreedDiskBytes)}
      </div>
      <div className="metric-sub">
        {trashFirst
          ? t.totalFreedDiskSub(formatBytes(settings.totalFreedDiskBytes))
          : t.totalTrashedSub(formatBytes(settings.totalTrashedBytes))}
      </div>
    </div>
  );
}

export function Header({
  t,
  language,
  report,
  settings,
  nowEpoch,
  scanBusy,
  cleanBusy,
  settingsOpen,
  onScan,
  onToggleSettings,
  onLanguage,
  onOneClickDiet,
}) {
  const running = report ? (report.activeSessions || []).filter((s) => s.isRunning === true).length : 0;
  const value = (bytes) => (report ? formatBytes(bytes) : '—');
  return (
    <header className="topbar">
      <div className="brand">
        <div className="brand-icon">
          <FolderGit2 size={17} />
        </div>
        <div>
          <div className="brand-title">Kestrom</div>
          <div className="brand-sub">
            <span className="tray-pill">
              <span className="dot running" /> {t.systemTray}
            </span>
            {report?.ghAvailable && <span className="tray-pill">GitHub: {report.ghUser || 'OK'}</span>}
            {report && (
              <span>
                {report.durationMs} ms · {lastScanText(t, report.scannedAtEpoch, nowEpoch)} · {t.activeCount(running)}
              </span>
            )}
          </div>
        </div>
      </div>
      <div className="topbar-metrics">
        <div className="metric-box">
          <div className="metric-label">{t.reclaimable}</div>
          <div className="metric-val">{value(report?.totalReclaimableBytes)}</div>
        </div>
        <div className="metric-box">
          <div className="metric-label">{t.safeOrphans}</div>
          <div className="metric-val safe">{value(report?.safeReclaimableBytes)}</div>
        </div>
        <div className="metric-box">
          <div className="metric-label">{t.dietPossible}</div>
          <div className="metric-diet-row">
            <div className="metric-val diet">{value(report?.dietReclaimableBytes)}</div>
            {report && report.dietReclaimableBytes > 0 && (
              <button
                type="button"
                className="btn btn-diet"
                title={t.dietBtn(formatBytes(report.dietReclaimableBytes))}
                aria-label={`${t.dietPossible}: ${t.dietOneClickBtn}`}
                onClick={onOneClickDiet}
              >
                <Scissors size={12} /> {t.dietOneClickBtn}
              </button>
            )}
          </div>
        </div>
        <LifetimeTotals t={t} settings={settings} />
        <div className="lang-switch" title={t.settingsLangLabel}>
          {LANGUAGE_BUTTONS.map(([code, label]) => (
            <button
              key={code}
              type="button"
              className={`lang-btn${language === code ? ' active' : ''}`}
              aria-pressed={language === code}
              onClick={() => onLanguage(code)}
            >
              {label}
            </button>
          ))}
        </div>
        <button type="button" className="btn btn-primary" disabled={scanBusy || cleanBusy} onClick={onScan}>
          <RefreshCw size={13} className={scanBusy ? 'spin' : undefined} /> {scanBusy ? t.scanning : t.scan}
        </button>
        <button type="button" className="btn" onClick={onToggleSettings}>
          <Settings size={13} /> {settingsOpen ? t.back : t.config}
        </button>
      </div>
    </header>
  );
}
