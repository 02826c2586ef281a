import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { tableFor, resolveLanguage, formatBytes, formatError } from './format.js';
import {
  isLocked,
  visibleItems,
  choosePreset,
  oneClickDietItems,
  selectedItems as lockedFreeSelection,
  dietCandidates as dietCandidatesOf,
  sumBy,
} from './items.js';
import { markListPainted } from './paintMarks.js';
import { Header } from './components/Header.jsx';
import { Toast } from './components/Toast.jsx';
import { MainView } from './components/MainView.jsx';
import { ConfirmDialog } from './components/ConfirmDialog.jsx';
import { SettingsView } from './components/SettingsView.jsx';

// First-strong isolate and pop directional isolate: text from disk inside a composed text.
const FSI = '\u2068';
const PDI = '\u2069';

const nowSeconds = () => Math.floor(Date.now() / 1000);

// The delete mode the settings choose by default.
const deleteModeOf = (settings) => (settings?.useRecycleBin ? 'recycle_bin' : 'permanent');

const INITIAL_VIEW = {
  activeTab: 'all',
  appFilter: null,
  riskFilter: 'all',
  sortBy: 'size',
  reviewOnly: false,
  searchText: '',
};

// The root view: it holds every piece of the interface's state and is the only place
// that talks to the core, through `bridge` (invoke by command name, listen to events).
export function App({ bridge, viewLanguage, clipboard }) {
  const [report, setReport] = useState(null);
  const [scanError, setScanError] = useState(null);
  const [settings, setSettingsState] = useState(null);
  const [scanBusy, setScanBusy] = useState(false);
  const [cleanBusy, setCleanBusy] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [view, setView] = useState(INITIAL_VIEW);
  const [focusedIndex, setFocusedIndex] = useState(0);
  const [selectedIds, setSelectedIds] = useState(() => new Set());
  const [deleteMode, setDeleteMode] = useState('recycle_bin');
  const [confirmAction, setConfirmAction] = useState(null);
  const [toast, setToast] = useState(null);
  const [inspectedItem, setInspectedItem] = useState(null);
  const [inspectResult, setInspectResult] = useState(null);
  const [inspectLoading, setInspectLoading] = useState(false);
  const [nowEpoch, setNowEpoch] = useState(nowSeconds);
  const [agentInfo, setAgentInfo] = useState(null);
  const [autoCleanHistory, setAutoCleanHistory] = useState([]);
  const [updateBusy, setUpdateBusy] = useState(false);
  const [availableUpdateVersion, setAvailableUpdateVersion] = useState(null);
  const [newRootText, setNewRootText] = useState('');

  // Handlers that run after an await read the latest values through refs, so a text is
  // always worded in the language current when it is produced.
  const settingsRef = useRef(null);
  const reportRef = useRef(null);
  const inspectTokenRef = useRef(0);
  const cleanButtonRef = useRef(null);
  const rowRefs = useRef([]);

  const setSettings = useCallback((next) => {
    settingsRef.current = next;
    setSettingsState(next);
  }, []);

  // The keys the settings view has changed and not yet saved. A re-read while the view is open
  // keeps the user's value of each of them and takes every other value as read.
  const editedKeysRef = useRef(new Set());
  const settingsOpenRef = useRef(false);
  settingsOpenRef.current = settingsOpen;
  const editSettings = useCallback(
    (changes) => {
      // A folder chooser can answer after the view was closed: that edit has no view to keep it.
      if (!settingsOpenRef.current) return;
      for (const key of Object.keys(changes)) editedKeysRef.current.add(key);
      setSettings({ ...settingsRef.current, ...changes });
    },
    [setSettings],
  );
  const receiveSettings = useCallback(
    (read) => {
      const held = settingsRef.current;
      const edited = editedKeysRef.current;
      if (!settingsOpenRef.current || !held || !read || edited.size === 0) {
        setSettings(read);
        return;
      }
      const kept = { ...read };
      for (const key of edited) kept[key] = held[key];
      setSettings(kept);
    },
    [setSettings],
  );
  const closeSettings = useCallback(() => {
    editedKeysRef.current = new Set();
    setSettingsOpen(false);
  }, []);
  const currentT = useCallback(
    () => tableFor(settingsRef.current?.language, viewLanguage),
    [viewLanguage],
  );
  const errorText = useCallback((failure) => formatError(currentT(), failure), [currentT]);

  reportRef.current = report;
  const language = resolveLanguage(settings?.language, viewLanguage);
  const t = tableFor(settings?.language, viewLanguage);

  useEffect(() => {
    document.documentElement.lang = language;
  }, [language]);

  const rereadSettings = useCallback(() => {
    bridge.invoke('get_settings').then(
      (answer) => receiveSettings(answer),
      () => {},
    );
  }, [bridge, receiveSettings]);

  // Start-up: settings, then the last report, and a scan only when the core holds none.
  useEffect(() => {
    let alive = true;
    const onFocus = () => rereadSettings();
    window.addEventListener('focus', onFocus);

    const settingsCall = bridge.invoke('get_settings');
    const unlisten = [
      bridge.listen('scan-updated', (payload) => {
        setReport(payload ?? null);
        setScanBusy(false);
        rereadSettings();
      }),
      bridge.listen('settings-updated', (payload) => {
        if (payload) receiveSettings(payload);
      }),
      bridge.listen('auto-clean-completed', (entry) => {
        if (!entry) return;
        setAutoCleanHistory((history) => [entry, ...history].slice(0, 20));
        const recycle = entry.mode === 'recycle_bin';
        setToast({
          kind: 'ok',
          text: currentT().autoCleanToast(entry.succeeded, formatBytes(entry.totalFreedBytes), entry.mode === 'permanent'),
          showRecycleBin: recycle,
        });
      }),
    ];

    (async () => {
      try {
        const loaded = await settingsCall;
        if (!alive) return;
        setSettings(loaded);
        setDeleteMode(deleteModeOf(loaded));
        bridge.invoke('get_agent_integration_info').then(
          (info) => alive && setAgentInfo(info),
          () => {},
        );
        bridge.invoke('get_auto_clean_history').then(
          (history) => alive && setAutoCleanHistory(Array.isArray(history) ? history : []),
          () => {},
        );
        const last = await bridge.invoke('get_last_scan');
        if (!alive) return;
        if (last) {
          setReport(last);
          setScanError(null);
        } else {
          setScanBusy(true);
          setScanError(null);
          const scanned = await bridge.invoke('scan_now');
          if (!alive) return;
          setReport(scanned);
          setScanBusy(false);
        }
      } catch (failure) {
        if (!alive) return;
        setScanBusy(false);
        const text = errorText(failure);
        setScanError(text);
        setToast({ kind: 'err', text });
      }
    })();

    return () => {
      alive = false;
      window.removeEventListener('focus', onFocus);
      unlisten.forEach((stop) => typeof stop === 'function' && stop());
    };
    // The start-up runs once per page; the bridge does not change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    const timer = setInterval(() => setNowEpoch(nowSeconds()), 30000);
    return () => clearInterval(timer);
  }, []);

  const showError = useCallback((failure) => setToast({ kind: 'err', text: errorText(failure) }), [errorText]);

  const startScan = useCallback(async () => {
    setScanBusy(true);
    setScanError(null);
    setToast(null);
    try {
      const scanned = await bridge.invoke('scan_now');
      setReport(scanned);
      setNowEpoch(nowSeconds());
      rereadSettings();
      const items = scanned?.items ?? [];
      const keep = new Set(items.filter((item) => !isLocked(item)).map((item) => item.id));
      setSelectedIds((ids) => new Set([...ids].filter((id) => keep.has(id))));
      setInspectedItem((shown) => {
        if (!shown) return shown;
        return items.find((item) => item.id === shown.id) ?? null;
      });
    } catch (failure) {
      const text = errorText(failure);
      setScanError(text);
      setToast({ kind: 'err', text });
    } finally {
      setScanBusy(false);
    }
  }, [bridge, errorText, rereadSettings]);

  const switchLanguage = useCallback(
    (code) => {
      const held = settingsRef.current;
      if (!held) return;
      const next = { ...held, language: code };
      setSettings(next);
      bridge.invoke('save_app_settings', { settings: next }).then(
        () => {},
        () => {},
      );
    },
    [bridge, setSettings],
  );

  // Derived list and selection.
  const visible = useMemo(() => visibleItems(report, view), [report, view]);
  const chosen = useMemo(() => lockedFreeSelection(report, selectedIds), [report, selectedIds]);
  const dietList = useMemo(() => dietCandidatesOf(chosen), [chosen]);
  const selection = {
    ids: selectedIds,
    items: chosen,
    size: sumBy(chosen, 'sizeBytes'),
    diet: dietList,
    dietSize: sumBy(dietList, 'heavyArtifactsBytes'),
    dirtyCount: chosen.filter((item) => item.isDirty === true).length,
  };

  useLayoutEffect(() => markListPainted(visible.length), [visible]);

  useEffect(() => {
    setFocusedIndex((index) => (visible.length === 0 ? 0 : Math.min(index, visible.length - 1)));
  }, [visible.length]);

  const toggleSelect = useCallback((item) => {
    if (isLocked(item)) return;
    setSelectedIds((ids) => {
      const next = new Set(ids);
      if (next.has(item.id)) next.delete(item.id);
      else next.add(item.id);
      return next;
    });
  }, []);

  const applyPreset = useCallback(
    (preset) => {
      const outcome = choosePreset(preset, report, visible);
      if (outcome.scope === 'none') {
        setSelectedIds(new Set());
        setToast({ kind: 'err', text: t.presetNoneToast });
        return;
      }
      setSelectedIds(new Set(outcome.items.map((item) => item.id)));
      if (outcome.scope === 'report') {
        setView((v) => ({ ...v, activeTab: 'all', appFilter: null, riskFilter: 'all', reviewOnly: false, searchText: '' }));
        setToast({
          kind: 'ok',
          text: t.presetCrossTabToast(outcome.items.length, formatBytes(sumBy(outcome.items, 'sizeBytes'))),
        });
      }
    },
    [report, visible, t],
  );

  const oneClickDiet = useCallback(() => {
    const items = oneClickDietItems(report);
    if (items.length === 0) {
      setToast({ kind: 'err', text: t.presetNoneToast });
      return;
    }
    setSelectedIds(new Set(items.map((item) => item.id)));
    setConfirmAction('diet');
  }, [report, t]);

  // Drawer: only the answer to the latest request is kept, so one item's contents never
  // show under another item.
  const openDrawer = useCallback(
    async (item) => {
      const token = ++inspectTokenRef.current;
      setInspectedItem(item);
      setInspectResult(null);
      setInspectLoading(true);
      let answer = null;
      try {
        answer = await bridge.invoke('inspect_item_contents', { path: item.path });
      } catch {
        answer = null;
      }
      if (token !== inspectTokenRef.current) return;
      setInspectResult(answer ?? null);
      setInspectLoading(false);
    },
    [bridge],
  );

  const closeDrawer = useCallback(() => {
    inspectTokenRef.current += 1;
    setInspectedItem(null);
    setInspectResult(null);
    setInspectLoading(false);
  }, []);

  const togglePin = useCallback(
    async (path) => {
      try {
        const saved = await bridge.invoke('toggle_pin_path', { path });
        setSettings(saved);
        const items = reportRef.current?.items ?? [];
        const gone = new Set(items.filter((item) => item.path === path).map((item) => item.id));
        setSelectedIds((ids) => new Set([...ids].filter((id) => !gone.has(id))));
      } catch (failure) {
        showError(failure);
      }
    },
    [bridge, setSettings, showError],
  );

  const openFolder = useCallback(
    (path) => bridge.invoke('open_in_explorer', { path }).catch(showError),
    [bridge, showError],
  );
  const openPullRequest = useCallback(
    (url) => bridge.invoke('open_url_in_browser', { url }).catch(showError),
    [bridge, showError],
  );
  const openRecycleBin = useCallback(
    () => bridge.invoke('open_recycle_bin').catch(showError),
    [bridge, showError],
  );

  const runCleanup = useCallback(async () => {
    const action = confirmAction;
    if (!action || chosen.length === 0) return;
    const ids = (action === 'diet' ? dietList : chosen).map((item) => item.id);
    const mode = deleteMode;
    setConfirmAction(null);
    setCleanBusy(true);
    setToast(null);
    try {
      const result = await bridge.invoke(action === 'diet' ? 'diet_worktrees' : 'delete_selected_items', {
        itemIds: ids,
        mode,
      });
      setSelectedIds(new Set());
      closeDrawer();
      const loaded = await bridge.invoke('get_settings');
      receiveSettings(loaded);
      if (result.failed === 0) {
        setToast({
          kind: 'ok',
          text: `${result.succeeded} OK · ${formatBytes(result.totalFreedBytes)}`,
          showRecycleBin: mode === 'recycle_bin',
        });
      } else {
        const firstFailure = (result.outcomes || []).find((outcome) => outcome.success === false);
        // The core's text is isolated, so a right-to-left mark in a path cannot reorder ours.
        const reason = firstFailure?.error ? `${FSI}${firstFailure.error}${PDI}` : 'Error';
        setToast({ kind: 'err', text: `${result.succeeded} OK, ${result.failed} err (${reason})` });
      }
    } catch (failure) {
      showError(failure);
    } finally {
      setCleanBusy(false);
    }
  }, [bridge, confirmAction, chosen, dietList, deleteMode, closeDrawer, receiveSettings, showError]);

  // Update actions, held here so their state survives the settings view.
  const checkForUpdate = useCallback(async () => {
    setUpdateBusy(true);
    try {
      const answer = await bridge.invoke('check_for_update');
      if (answer?.available === true && typeof answer.version === 'string' && answer.version !== '') {
        setAvailableUpdateVersion(answer.version);
      } else {
        setAvailableUpdateVersion(null);
        setToast({ kind: 'ok', text: currentT().updateUpToDate(answer?.currentVersion ?? '') });
      }
    } catch (failure) {
      showError(failure);
    } finally {
      setUpdateBusy(false);
    }
  }, [bridge, currentT, showError]);

  const installUpdate = useCallback(async () => {
    setUpdateBusy(true);
    try {
      await bridge.invoke('install_update');
    } catch (failure) {
      showError(failure);
      setUpdateBusy(false);
    }
  }, [bridge, showError]);

  // Page-wide keys: Ctrl/Cmd+Enter opens the delete confirmation; Escape closes the
  // dialog first, else the drawer.
  const keyState = useRef({});
  keyState.current = { settingsOpen, confirmAction, cleanBusy, selectedIds, inspectedItem, focusedIndex };
  useEffect(() => {
    const onKey = (event) => {
      const s = keyState.current;
      if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
        if (!s.settingsOpen && !s.confirmAction && !s.cleanBusy && s.selectedIds.size > 0) {
          event.preventDefault();
          setConfirmAction('delete');
        }
        return;
      }
      if (event.key === 'Escape') {
        if (s.confirmAction) {
          setConfirmAction(null);
        } else if (s.inspectedItem) {
          closeDrawer();
          rowRefs.current[s.focusedIndex]?.focus();
        }
      }
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [closeDrawer]);

  const showSettings = settingsOpen && settings !== null;

  return (
    <div className="app-shell">
      {/* Everything behind an open dialog is inert: no focus, no clicks, no keys. */}
      <div className="app-page" inert={confirmAction ? true : undefined}>
        <Header
          t={t}
          language={language}
          report={report}
          settings={settings}
          nowEpoch={nowEpoch}
          scanBusy={scanBusy}
          cleanBusy={cleanBusy}
          settingsOpen={settingsOpen}
          onScan={startScan}
          onToggleSettings={() => (settingsOpen ? closeSettings() : setSettingsOpen(true))}
          onLanguage={switchLanguage}
          onOneClickDiet={oneClickDiet}
        />
        {/* The live region stays in the page, so a toast put into it is announced. */}
        <div className="toast-region" aria-live="polite">
          {toast && <Toast t={t} toast={toast} onClose={() => setToast(null)} onOpenRecycleBin={openRecycleBin} />}
        </div>
        {showSettings ? (
          <SettingsView
            t={t}
            bridge={bridge}
            clipboard={clipboard}
            settings={settings}
            settingsRef={settingsRef}
            editSettings={editSettings}
            newRootText={newRootText}
            setNewRootText={setNewRootText}
            onSaved={(saved) => {
              setSettings(saved);
              setDeleteMode(deleteModeOf(saved));
              closeSettings();
            }}
            onCancel={closeSettings}
            currentT={currentT}
            onToast={setToast}
            formatError={errorText}
            formatBytes={formatBytes}
            agentInfo={agentInfo}
            autoCleanHistory={autoCleanHistory}
            updateBusy={updateBusy}
            availableUpdateVersion={availableUpdateVersion}
            onCheckForUpdate={checkForUpdate}
            onInstallUpdate={installUpdate}
          />
        ) : (
          <MainView
            t={t}
            report={report}
            scanError={scanError}
            scanBusy={scanBusy}
            cleanBusy={cleanBusy}
            view={view}
            setView={setView}
            visible={visible}
            focusedIndex={focusedIndex}
            setFocusedIndex={setFocusedIndex}
            rowRefs={rowRefs}
            selection={selection}
            deleteMode={deleteMode}
            setDeleteMode={setDeleteMode}
            inspectedItem={inspectedItem}
            inspectResult={inspectResult}
            inspectLoading={inspectLoading}
            cleanButtonRef={cleanButtonRef}
            onRetry={startScan}
            onToggleSelect={toggleSelect}
            onClearSelection={() => setSelectedIds(new Set())}
            onPreset={applyPreset}
            onOpenDrawer={openDrawer}
            onCloseDrawer={closeDrawer}
            onTogglePin={togglePin}
            onOpenFolder={openFolder}
            onOpenPullRequest={openPullRequest}
            onAskConfirm={setConfirmAction}
          />
        )}
      </div>
      {confirmAction && (
        <ConfirmDialog
          t={t}
          action={confirmAction}
          selection={selection}
          deleteMode={deleteMode}
          onCancel={() => setConfirmAction(null)}
          onConfirm={runCleanup}
        />
      )}
    </div>
  );
}
