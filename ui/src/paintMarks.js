// Leaves a user-timing mark once the frame that shows a newly committed list has been painted,
// so the time from an event or a key press to the rows on screen can be read from outside with
// performance.getEntriesByType('mark'). It changes nothing on the page.

export const LIST_PAINTED = 'kestrom:list-painted';

// Marks are few (one per list change); the oldest are dropped so a long-running window does not
// collect them without end.
const KEPT_MARKS = 50;

export function markListPainted(rows) {
  if (typeof requestAnimationFrame !== 'function' || typeof performance?.mark !== 'function') return;
  // The callback runs just before the frame is painted; the task it queues runs after it.
  requestAnimationFrame(() => {
    setTimeout(() => {
      if (performance.getEntriesByName(LIST_PAINTED, 'mark').length >= KEPT_MARKS) {
        performance.clearMarks(LIST_PAINTED);
      }
      performance.mark(LIST_PAINTED, { detail: { rows } });
    }, 0);
  });
}
