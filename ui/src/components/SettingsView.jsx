import { useRef, useState } from 'react';
import { FolderPlus, Globe, X } from '../icons.js';
import { NUMBER_FIELDS, applyDrafts, ruleNumber } from './numberRules.js';
import { MaintenanceCards } from './MaintenanceCards.jsx';

const LANGUAGE_OPTIONS = [
  ['auto', 'Auto (OS / Browser)'],
  ['pt-BR', 'Português (Brasil)'],
  ['en', 'English'],
  ['es', 'Español'],
];

const SWITCHES = [
  ['settingsGithubTitle', 'settingsGithubDesc', 'githubIntegrationEnabled'],
  ['settingsAutoCleanTitle', 'settingsAutoCleanDesc', 'autoCleanSafeCaches'],
  ['settingsTrashTitle', 'settingsTrashDesc', 'useRecycleBin'],
  ['settingsStartupTitle', 'settingsStartupDesc', 'launchOnStartup'],
  ['settingsStartMinTitle', 'settingsStartMinDesc', 'startMinimizedToTray'],
];

function PathList({ paths, onRemove, last }) {
  return (
    <div className="root-list" style={last ? { marginBottom: 0 } : undefined}>
      {paths.map((path, i) => (
        <div className="root-item" key={`${i}-${path}`}>
          <bdi className="root-path">{path}</bdi>
          <button type="button" className="btn btn-ghost btn-icon" aria-label={`✕ ${path}`} onClick={() => onRemove(path)}>
            <X size={14} />
          </button>
        </div>
      ))}
    </div>
  );
}

export function SettingsView(props) {
  const { t, bridge, settings, settingsRef, editSettings, newRootText, setNewRootText, onToast } = props;
  // Text typed into a number field stays as typed while the field has the focus; the
  // rule applies when the field is left and to whatever is still pending at a save.
  const [drafts, setDrafts] = useState({});
  const draftsRef = useRef(drafts);
  const setDraftsBoth = (next) => {
    draftsRef.current = next;
    setDrafts(next);
  };

  const update = (key, value) => editSettings({ [key]: value });

  const addTypedRoot = () => {
    const held = settingsRef.current;
    if (!held) return;
    const trimmed = newRootText.trim();
    if (trimmed === '') return;
    if (!held.workspaceRoots.includes(trimmed)) update('workspaceRoots', [...held.workspaceRoots, trimmed]);
    setNewRootText('');
  };

  const browse = async () => {
    if (!settingsRef.current) return;
    try {
      const chosen = await bridge.invoke('pick_workspace_folder');
      // Added to the roots as they are now: a re-read while the chooser was open keeps edits.
      const roots = settingsRef.current.workspaceRoots;
      if (typeof chosen === 'string' && !roots.includes(chosen)) update('workspaceRoots', [...roots, chosen]);
    } catch (failure) {
      onToast({ kind: 'err', text: String(failure) });
    }
  };

  const commitField = (field) => {
    const pending = draftsRef.current;
    if (!Object.prototype.hasOwnProperty.call(pending, field.key)) return;
    update(field.key, ruleNumber(field, pending[field.key]));
    const rest = { ...pending };
    delete rest[field.key];
    setDraftsBoth(rest);
  };

  const save = async () => {
    if (!settingsRef.current) return;
    const pending = draftsRef.current;
    const ruled = applyDrafts(settingsRef.current, pending);
    setDraftsBoth({});
    editSettings(Object.fromEntries(Object.keys(pending).map((key) => [key, ruled[key]])));
    try {
      const saved = await bridge.invoke('save_app_settings', { settings: ruled });
      props.onSaved(saved);
    } catch (failure) {
      onToast({ kind: 'err', text: String(failure) });
    }
  };

  const languageValue = LANGUAGE_OPTIONS.some(([code]) => code === settings.language) ? settings.language : 'auto';

  return (
    <main className="main-content">
      <div className="settings-panel">
        <section className="card">
          <div className="card-title">{t.settingsWorkspaces}</div>
          <p className="card-desc">{t.settingsWorkspacesDesc}</p>
          <PathList
            paths={settings.workspaceRoots}
            onRemove={(path) => update('workspaceRoots', settingsRef.current.workspaceRoots.filter((p) => p !== path))}
          />
          <div className="root-add">
            <input
              className="search-input"
              type="text"
              placeholder="D:\Projects"
              aria-label={t.settingsWorkspaces}
              value={newRootText}
              onChange={(e) => setNewRootText(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') addTypedRoot();
              }}
            />
            <button type="button" className="btn" onClick={addTypedRoot}>
              {t.settingsAddBtn}
            </button>
            <button type="button" className="btn btn-primary" onClick={browse}>
              <FolderPlus size={14} /> {t.settingsBrowseBtn}
            </button>
          </div>
        </section>

        {settings.pinnedPaths.length > 0 && (
          <section className="card">
            <div className="card-title">{t.settingsPinnedTitle}</div>
            <PathList
              last
              paths={settings.pinnedPaths}
              onRemove={(path) => update('pinnedPaths', settingsRef.current.pinnedPaths.filter((p) => p !== path))}
            />
          </section>
        )}

        <section className="card">
          <div className="card-title">{t.settingsPrefsTitle}</div>
          <div className="form-grid">
            <label className="field">
              <span>{t.settingsLangLabel}</span>
              <select className="mode-select" value={languageValue} onChange={(e) => update('language', e.target.value)}>
                {LANGUAGE_OPTIONS.map(([code, label]) => (
                  <option key={code} value={code}>
                    {label}
                  </option>
                ))}
              </select>
            </label>
            {NUMBER_FIELDS.map((field) => (
              <label className="field" key={field.key}>
                <span>{t[field.label]}</span>
                <input
                  type="number"
                  min={field.min}
                  max={field.max}
                  step={field.step}
                  value={
                    Object.prototype.hasOwnProperty.call(drafts, field.key) ? drafts[field.key] : String(settings[field.key])
                  }
                  onChange={(e) => setDraftsBoth({ ...draftsRef.current, [field.key]: e.target.value })}
                  onBlur={() => commitField(field)}
                />
              </label>
            ))}
          </div>
          {SWITCHES.map(([title, desc, key]) => (
            <div className="switch-row" key={key}>
              <div>
                <div className="switch-title">{t[title]}</div>
                <div className="switch-desc" id={`switch-desc-${key}`}>
                  {t[desc]}
                </div>
              </div>
              <input
                type="checkbox"
                className="checkbox"
                aria-label={t[title]}
                aria-describedby={`switch-desc-${key}`}
                checked={settings[key] === true}
                onChange={(e) => update(key, e.target.checked)}
              />
            </div>
          ))}
        </section>

        <MaintenanceCards
          t={t}
          bridge={bridge}
          clipboard={props.clipboard}
          agentInfo={props.agentInfo}
          autoCleanHistory={props.autoCleanHistory}
          updateBusy={props.updateBusy}
          availableUpdateVersion={props.availableUpdateVersion}
          onCheckForUpdate={props.onCheckForUpdate}
          onInstallUpdate={props.onInstallUpdate}
          formatError={props.formatError}
          onToast={onToast}
          currentT={props.currentT}
          formatBytes={props.formatBytes}
        />

        <div className="settings-actions">
          <button type="button" className="btn" onClick={props.onCancel}>
            {t.cancel}
          </button>
          <button type="button" className="btn btn-primary" onClick={save}>
            <Globe size={14} /> {t.settingsSave}
          </button>
        </div>
      </div>
    </main>
  );
}
