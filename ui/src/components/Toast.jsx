import { CircleCheck, TriangleAlert, X } from '../icons.js';

export function Toast({ t, toast, onClose, onOpenRecycleBin }) {
  const ok = toast.kind === 'ok';
  return (
    <div className={`toast ${ok ? 'ok' : 'err'}`} role={ok ? 'status' : 'alert'} aria-live="polite">
      <span className="toast-text">
        {ok ? <CircleCheck size={15} /> : <TriangleAlert size={15} />}
        {/* A text that quotes the core or the disk keeps its own direction. */}
        <bdi className="toast-message">{toast.text}</bdi>
      </span>
      <span className="toast-actions">
        {toast.showRecycleBin && (
          <button type="button" className="btn btn-ghost" onClick={onOpenRecycleBin}>
            {t.openRecycleBin}
          </button>
        )}
        <button type="button" className="btn btn-ghost btn-icon" aria-label={t.cancel} onClick={onClose}>
          <X size={14} />
        </button>
      </span>
    </div>
  );
}
