import { RefreshCw, TriangleAlert } from '../icons.js';
import { tabCounts } from '../items.js';
import { AppsStrip } from './AppsStrip.jsx';
import { Toolbar } from './Toolbar.jsx';
import { ItemRow, LiveRow } from './ItemRow.jsx';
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
  if (visible.length === 0) {
    return <div className="empty-state">{scanBusy ? t.scanningMsg : t.emptyItems}</div>;
  }
  return (
    <div className="item-list" role="listbox" aria-label={t.tabAll}>
      {visible.map((item, index) => (
        <ItemRow
          key={item.id}
          t={t}
          item={item}
          index={index}
          count={visible.length}
          focused={index === props.focusedIndex}
          selected={props.selection.ids.has(item.id)}
          inspected={props.inspectedItem?.id === item.id}
          rowRefs={props.rowRefs}
          onFocusIndex={props.setFocusedIndex}
          onToggleSelect={props.onToggleSelect}
          onOpenDrawer={props.onOpenDrawer}
          onTogglePin={props.onTogglePin}
          onOpenFolder={props.onOpenFolder}
          onOpenPullRequest={props.onOpenPullRequest}
        />
      ))}
    </div>
  );
}

export function MainView(props) {
  const { t, report, view, setView, selection, inspectedItem } = props;
  return (
    <>
      <AppsStrip t={t} report={report} appFilter={view.appFilter} onPick={(app) => setView((v) => ({ ...v, appFilter: app }))} />
      <Toolbar
        t={t}
        view={view}
        setView={setView}
        counts={tabCounts(report)}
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
