// Which rows of a long list are put in the page: the ones on screen and a margin around them,
// plus the row that holds the roving focus, with spacers of the height of the rows left out so
// the scroll bar and the positions stay those of the whole list.

// Lists up to this long are rendered whole.
export const WINDOW_FROM = 40;
// Pixels rendered above and below the visible part.
export const OVERSCAN_PX = 240;
// The height assumed for a row not yet measured (its own height plus the gap after it).
export const ESTIMATED_ROW_PX = 64;

// `heights[i]` is the height of row i with its gap; `top` and `viewport` give the visible part
// of the list in the list's own pixels. Answers the runs of rows to render in order, as
// {start, end} (end exclusive), each with `before`: the height of the rows skipped since the
// previous run; and `after`: the height of the rows skipped after the last run.
export function listWindow({ heights, top, viewport, focusedIndex }) {
  const count = heights.length;
  if (count === 0) return { runs: [], after: 0 };
  const offsets = new Array(count + 1);
  offsets[0] = 0;
  for (let i = 0; i < count; i += 1) offsets[i + 1] = offsets[i] + heights[i];

  const from = top - OVERSCAN_PX;
  const to = top + viewport + OVERSCAN_PX;
  let start = 0;
  while (start < count - 1 && offsets[start + 1] <= from) start += 1;
  let end = start;
  while (end < count && offsets[end] < to) end += 1;
  end = Math.max(end, start + 1);

  const ranges = [[start, end]];
  if (focusedIndex >= 0 && focusedIndex < count && (focusedIndex < start || focusedIndex >= end)) {
    ranges.push([focusedIndex, focusedIndex + 1]);
    ranges.sort((a, b) => a[0] - b[0]);
  }
  const runs = [];
  let last = 0;
  for (const [s, e] of ranges) {
    runs.push({ start: s, end: e, before: offsets[s] - offsets[last] });
    last = e;
  }
  return { runs, after: offsets[count] - offsets[last] };
}
