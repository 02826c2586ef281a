import { Scissors, ShieldCheck, Trash2 } from '../icons.js';
import { formatBytes } from '../format.js';

export function BottomBar({ t, selection, deleteMode, setDeleteMode, cleanBusy, cleanButtonRef, onAskConfirm }) {
  const count = selection.items.length;
  return (
    <div className="bottom-bar">
      <label className="mode-toggle">
        <ShieldCheck size={14} color="#34d399" /> {t.modeLabel}
        <select
          className="mode-select"
          aria-label={t.modeLabel}
          value={deleteMode}
          onChange={(e) => setDeleteMode(e.target.value)}
        >
          <option value="recycle_bin">{t.modeTrash}</option>
          <option value="permanent">{t.modePermanent}</option>
        </select>
      </label>
      <span className="bottom-hint">
        {count > 0 ? t.selectedSummary(count, formatBytes(selection.size)) : t.selectHint}
      </span>
      <div className="bottom-actions">
        {selection.diet.length > 0 && (
          <button
            type="button"
            className="btn btn-diet"
            aria-label={t.dietBtn(formatBytes(selection.dietSize))}
            disabled={cleanBusy}
            onClick={() => onAskConfirm('diet')}
          >
            <Scissors size={13} /> {t.dietBtn(formatBytes(selection.dietSize))}
          </button>
        )}
        <button
          ref={cleanButtonRef}
          type="button"
          className="btn btn-danger"
          aria-label={cleanBusy ? t.cleaningBtn : t.cleanBtn}
          disabled={count === 0 || cleanBusy}
          onClick={() => onAskConfirm('delete')}
        >
          <Trash2 size={13} /> {cleanBusy ? t.cleaningBtn : t.cleanBtn}
        </button>
      </div>
    </div>
  );
}
