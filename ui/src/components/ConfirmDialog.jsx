import { useEffect, useRef } from 'react';
import { Scissors, Trash2, TriangleAlert } from '../icons.js';
import { formatBytes } from '../format.js';

const FOCUSABLE = 'button, a[href], input, select, textarea, [tabindex]:not([tabindex="-1"])';

export function ConfirmDialog({ t, action, selection, deleteMode, onCancel, onConfirm }) {
  const dialogRef = useRef(null);

  // Focus moves into the dialog when it opens and back to where it was when it closes. The
  // first element shows the keyboard ring even when a click opened the dialog, since the
  // engine's own ring follows only keyboard moves; it goes with the first blur.
  useEffect(() => {
    const previous = document.activeElement;
    const first = dialogRef.current?.querySelector(FOCUSABLE);
    if (first) {
      first.classList.add('focus-ring');
      first.addEventListener('blur', () => first.classList.remove('focus-ring'), { once: true });
      first.focus();
    }
    return () => {
      if (previous && previous.isConnected && typeof previous.focus === 'function') previous.focus();
    };
  }, []);

  // Tab and Shift+Tab wrap inside the dialog from wherever the focus is, the document's body
  // included (a click on the dialog's text leaves the focus there).
  useEffect(() => {
    const onKeyDown = (event) => {
      if (event.key !== 'Tab' || event.ctrlKey || event.altKey || event.metaKey) return;
      const dialog = dialogRef.current;
      if (!dialog) return;
      const focusable = [...dialog.querySelectorAll(FOCUSABLE)].filter((el) => !el.disabled);
      if (focusable.length === 0) return;
      const first = focusable[0];
      const last = focusable[focusable.length - 1];
      const active = document.activeElement;
      if (!dialog.contains(active)) {
        event.preventDefault();
        (event.shiftKey ? last : first).focus();
      } else if (event.shiftKey && active === first) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && active === last) {
        event.preventDefault();
        first.focus();
      }
    };
    document.addEventListener('keydown', onKeyDown);
    return () => document.removeEventListener('keydown', onKeyDown);
  }, []);

  const diet = action === 'diet';
  const body = diet
    ? t.confirmDietBody(selection.diet.length, formatBytes(selection.dietSize))
    : t.confirmDeleteBody(selection.items.length, formatBytes(selection.size), deleteMode === 'permanent');

  return (
    <div
      className="modal-backdrop"
      onClick={(e) => {
        if (e.target === e.currentTarget) onCancel();
      }}
    >
      <div
        ref={dialogRef}
        className="modal"
        role="dialog"
        aria-modal="true"
        aria-labelledby="confirm-modal-title"
      >
        <h2 id="confirm-modal-title" className="modal-title">
          {diet ? t.confirmDietTitle : t.confirmDeleteTitle}
        </h2>
        <p className="modal-body">{body}</p>
        {!diet && selection.dirtyCount > 0 && (
          <div className="toast err modal-warning" role="alert">
            <span>
              <TriangleAlert size={14} /> {t.dirtyWarning(selection.dirtyCount)}
            </span>
          </div>
        )}
        <div className="modal-actions">
          <button type="button" className="btn" onClick={onCancel}>
            {t.cancel}
          </button>
          <button type="button" className={`btn ${diet ? 'btn-diet' : 'btn-danger'}`} onClick={onConfirm}>
            {diet ? <Scissors size={13} /> : <Trash2 size={13} />} {t.confirm}
          </button>
        </div>
      </div>
    </div>
  );
}
