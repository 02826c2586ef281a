import { FileText, Folder, FolderOpen, Info, Pin, PinOff, X } from '../icons.js';
import { formatBytes, impactText, labelFor } from '../format.js';
import { AppBadge, RiskBadge } from './Badges.jsx';

function Contents({ t, loading, result }) {
  if (loading) return <div className="xray-note">{t.xrayLoading}</div>;
  if (!result) return <div className="xray-note">{t.xrayEmpty}</div>;
  const entries = result.topEntries || [];
  return (
    <>
      <div className="xray-note">{t.xrayFilesDirs(result.totalFiles, result.totalDirs)}</div>
      {entries.length === 0 ? (
        <div className="xray-note">{t.xrayEmpty}</div>
      ) : (
        entries.map((entry) => (
          <div className="xray-entry" key={entry.path}>
            {entry.isDir ? <Folder size={13} color="#7dd3fc" /> : <FileText size={13} color="#94a3b8" />}
            <bdi className="xray-entry-name" title={entry.name}>
              {entry.name}
            </bdi>
            <strong>{formatBytes(entry.sizeBytes)}</strong>
          </div>
        ))
      )}
    </>
  );
}

export function XrayDrawer({ t, item, result, loading, onClose, onTogglePin, onOpenFolder }) {
  const stateLabel = labelFor(t.stateLabels, item.sessionState);
  const protection = item.activeReason || (item.isPermanentBranch ? t.permanentBranchBadge : null);
  return (
    <aside className="xray-drawer" aria-label={t.xrayTitle}>
      <div className="xray-header">
        <div>
          <div className="xray-caption">{t.xrayTitle}</div>
          <div className="xray-name">
            <bdi>{item.name}</bdi>
          </div>
        </div>
        <button type="button" className="btn btn-ghost btn-icon" title={t.xrayClose} aria-label={t.xrayClose} onClick={onClose}>
          <X size={14} />
        </button>
      </div>
      <div className="xray-badges">
        <AppBadge item={item} />
        <RiskBadge t={t} level={item.riskLevel} />
        <span className="badge badge-branch">{stateLabel}</span>
      </div>
      <div className="xray-card">
        <div className="xray-card-title">
          <Info size={14} color="#22d3ee" /> {t.xrayRecommendation}
        </div>
        <p className="xray-impact">{impactText(t, item)}</p>
        {protection && (
          <p className="xray-protection">
            <strong>{t.protectedReasonLabel}:</strong> <bdi>{protection}</bdi>
          </p>
        )}
        <div className="xray-path">
          <bdi>{item.path}</bdi>
        </div>
      </div>
      <div className="xray-card">
        <div className="xray-card-title">{t.xrayTopContents}</div>
        <Contents t={t} loading={loading} result={result} />
      </div>
      <div className="xray-actions">
        <button type="button" className="btn xray-pin" onClick={() => onTogglePin(item.path)}>
          {item.isPinned ? <PinOff size={14} /> : <Pin size={14} />} {item.isPinned ? t.unpinProtect : t.pinProtect}
        </button>
        <button
          type="button"
          className="btn"
          title={t.openFolder}
          aria-label={t.openFolder}
          onClick={() => onOpenFolder(item.path)}
        >
          <FolderOpen size={14} />
        </button>
      </div>
    </aside>
  );
}
