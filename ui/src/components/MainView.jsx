import { useMemo } from 'react';
import { RefreshCw, TriangleAlert } from '../icons.js';
import { tabCounts } from '../items.js';
import { AppsStrip } from './AppsStrip.jsx';
import { Toolbar } from './Toolbar.jsx';
import { LiveRow } from './ItemRow.jsx';
import { ItemList } from './ItemList.jsx';
import { XrayDrawer } from './XrayDrawer.jsx';
import { BottomBar } from './BottomBar.jsx';

function ListArea(props) {
  const { t, report, scanError, scanBusy, view, visible } = props;
  if (view.activeTab === 'active') {
    const sessions = report?.activeSessions ?? [];
    if (sessions.length === 0) return <div className="empty-state">{t.emptyLive}</div>;
    return (
      <div className="item-list">
        {sessions.map((session, i) => (
          <LiveRow key={`${session.app}-${session.sessionId}-${i}`} t={t} session={session} onOpenFolder={props.onOpenFolder} />
        ))}
      </div>
    );
  }
  if (scanError && !report) {
    return (
      <div className="empty-state" role="alert">
        <strong>{t.scanErrorTitle}</strong>
        <p>{scanError}</p>
        <button type="button" className="btn btn-primary" onClick={props.onRetry}>
          <RefreshCw size={13} /> {t.retryScanBtn}
        </button>
      </div>
    );
  }
  // Until the first report has arrived the core is scanning (it scans at start).
  if (visible.length === 0) {
    return <div className="empty-state">{scanBusy || !report ? t.scanningMsg : t.emptyItems}</div>;
  }
  return <ItemList {...props} />;
}

export function MainView(props) {
  const { t, report, view, setView, selection, inspectedItem } = props;
  const counts = useMemo(() => tabCounts(report), [report]);
  return (
    <>
      <AppsStrip t={t} report={report} appFilter={view.appFilter} onPick={(app) => setView((v) => ({ ...v, appFilter: app }))} />
      <Toolbar
        t={t}
        view={view}
        setView={setView}
        counts={counts}
        selectionCount={selection.ids.size}
        onPreset={props.onPreset}
        onClearSelection={props.onClearSelection}
        onJumpToClean={() => props.cleanButtonRef.current?.focus()}
      />
      {report && report.ghAvailable === false && (
        <div className="warn-banner" role="status">
          <span>
            <TriangleAlert size={13} /> {t.ghOfflineBanner}
          </span>
        </div>
      )}
      <div className="workspace-split">
        <main className="main-content">
          <ListArea {...props} />
        </main>
        {inspectedItem && (
          <XrayDrawer
            t={t}
            item={inspectedItem}
            result={props.inspectResult}
            loading={props.inspectLoading}
            onClose={props.onCloseDrawer}
            onTogglePin={props.onTogglePin}
            onOpenFolder={props.onOpenFolder}
          />
        )}
      </div>
      <BottomBar
        t={t}
        selection={selection}
        deleteMode={props.deleteMode}
        setDeleteMode={props.setDeleteMode}
        cleanBusy={props.cleanBusy}
        cleanButtonRef={props.cleanButtonRef}
        onAskConfirm={props.onAskConfirm}
      />
    </>
  );
}
