import { useCallback, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { ESTIMATED_ROW_PX, WINDOW_FROM, listWindow } from '../listWindow.js';
import { ItemRow } from './ItemRow.jsx';

const nextFrame =
  typeof requestAnimationFrame === 'function'
    ? (callback) => requestAnimationFrame(callback)
    : (callback) => setTimeout(callback, 16);
const cancelFrame = typeof cancelAnimationFrame === 'function' ? cancelAnimationFrame : clearTimeout;

function scrollParent(element) {
  for (let node = element?.parentElement; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === 'auto' || overflowY === 'scroll') return node;
  }
  return null;
}

// The gap between the list's rows, in pixels.
function rowGap(list) {
  return parseFloat(getComputedStyle(list).rowGap) || 0;
}

function Spacer({ height }) {
  return <div className="item-list-spacer" aria-hidden="true" style={{ height: `${height}px` }} />;
}

// The list box of item rows. A long list puts only the rows near the visible part in the page
// (see listWindow.js); the focused row is always among them, so Tab, the arrow keys, Home, End
// and Escape reach it wherever the list is scrolled.
export function ItemList(props) {
  const { t, visible, focusedIndex, setFocusedIndex, rowRefs } = props;
  const listRef = useRef(null);
  const heightsById = useRef(new Map());
  const [measured, setMeasured] = useState(0);
  const [area, setArea] = useState({ top: 0, viewport: 0 });
  // The row that a key moved the focus to draws the keyboard ring until it loses the focus:
  // the engine does not always count a focus given from a key handler as a keyboard focus.
  const [keyRing, setKeyRing] = useState(null);
  const ringOff = useCallback((index) => setKeyRing((held) => (held === index ? null : held)), []);
  const windowed = visible.length > WINDOW_FROM;

  // A row moved to by a key is rendered before it takes the focus.
  const moveFocus = useCallback(
    (target) => {
      flushSync(() => {
        setFocusedIndex(target);
        setKeyRing(target);
      });
      rowRefs.current[target]?.focus();
    },
    [setFocusedIndex, rowRefs],
  );

  useLayoutEffect(() => {
    if (!windowed) return undefined;
    const list = listRef.current;
    const scroller = scrollParent(list);
    let frame = 0;
    const read = () => {
      frame = 0;
      const viewport = scroller?.clientHeight || window.innerHeight;
      const top = (scroller ? scroller.getBoundingClientRect().top : 0) - list.getBoundingClientRect().top;
      setArea((held) => (held.top === top && held.viewport === viewport ? held : { top, viewport }));
    };
    // Rendered within the frame, before it is painted, so a scroll shows no empty band.
    const onChange = () => {
      if (!frame) frame = nextFrame(() => flushSync(read));
    };
    read();
    const target = scroller ?? window;
    target.addEventListener('scroll', onChange, { passive: true });
    window.addEventListener('resize', onChange);
    return () => {
      target.removeEventListener('scroll', onChange);
      window.removeEventListener('resize', onChange);
      if (frame) cancelFrame(frame);
    };
  }, [windowed]);

  const heights = useMemo(() => {
    if (!windowed) return null;
    const known = heightsById.current;
    let estimate = ESTIMATED_ROW_PX;
    if (known.size > 0) {
      let sum = 0;
      for (const h of known.values()) sum += h;
      estimate = sum / known.size;
    }
    return visible.map((item) => known.get(item.id) ?? estimate);
    // `measured` changes when a row's height was learnt.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [visible, windowed, measured]);

  const layout = windowed
    ? listWindow({ heights, top: area.top, viewport: area.viewport, focusedIndex })
    : { runs: [{ start: 0, end: visible.length, before: 0 }], after: 0 };

  // Learn the heights of the rows in the page; the spacers then match the rows they stand for.
  useLayoutEffect(() => {
    if (!windowed) return;
    const gap = rowGap(listRef.current);
    let changed = false;
    for (const run of layout.runs) {
      for (let i = run.start; i < run.end; i += 1) {
        const element = rowRefs.current[i];
        if (!element || element.offsetHeight === 0) continue;
        const height = element.offsetHeight + gap;
        const id = visible[i].id;
        if (heightsById.current.get(id) !== height) {
          heightsById.current.set(id, height);
          changed = true;
        }
      }
    }
    if (changed) setMeasured((n) => n + 1);
  });

  const gap = windowed && listRef.current ? rowGap(listRef.current) : 0;
  const children = [];
  for (const run of layout.runs) {
    if (run.before > 0) children.push(<Spacer key={`gap-${run.start}`} height={Math.max(0, run.before - gap)} />);
    for (let index = run.start; index < run.end; index += 1) {
      const item = visible[index];
      children.push(
        <ItemRow
          key={item.id}
          t={t}
          item={item}
          index={index}
          count={visible.length}
          focused={index === focusedIndex}
          ringed={index === focusedIndex && index === keyRing}
          selected={props.selection.ids.has(item.id)}
          inspected={props.inspectedItem?.id === item.id}
          rowRefs={rowRefs}
          onFocusIndex={setFocusedIndex}
          onMoveFocus={moveFocus}
          onRingOff={ringOff}
          onToggleSelect={props.onToggleSelect}
          onOpenDrawer={props.onOpenDrawer}
          onTogglePin={props.onTogglePin}
          onOpenFolder={props.onOpenFolder}
          onOpenPullRequest={props.onOpenPullRequest}
        />,
      );
    }
  }
  if (layout.after > 0) children.push(<Spacer key="gap-end" height={Math.max(0, layout.after - gap)} />);

  return (
    <div ref={listRef} className="item-list" role="listbox" aria-label={t.tabAll} aria-multiselectable="true">
      {children}
    </div>
  );
}
