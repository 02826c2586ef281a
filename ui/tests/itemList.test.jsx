import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { App } from '../src/App.jsx';
import { ESTIMATED_ROW_PX, OVERSCAN_PX, listWindow } from '../src/listWindow.js';
import { fakeBridge } from './fakeBridge.js';
import { ITEMS, makeReport, makeSettings } from './fixtures.js';

afterEach(cleanup);

const COUNT = 400;
const MB = 1024 ** 2;

// A report long enough to be windowed: copies of one unlocked cache, largest first.
function longReport() {
  const template = ITEMS[0];
  const items = Array.from({ length: COUNT }, (_, i) => ({
    ...template,
    id: `claude::/h/cache/${i}`,
    path: `/h/cache/${i}`,
    name: `cache-${String(i).padStart(3, '0')}`,
    sizeBytes: (COUNT - i) * MB,
  }));
  return makeReport({ items });
}

function setup() {
  const bridge = fakeBridge({
    get_settings: makeSettings(),
    get_last_scan: longReport(),
    get_auto_clean_history: [],
    get_agent_integration_info: { exePath: '', mcpJson: '{}', cliSummaryCmd: '', isStoreManaged: false },
    inspect_item_contents: null,
  });
  render(<App bridge={bridge} viewLanguage="en-US" clipboard={{ writeText: () => Promise.resolve() }} />);
  return { bridge, user: userEvent.setup() };
}

const row = (name) => screen.getByRole('option', { name });

describe('a long item list', () => {
  it('puts only some rows in the page and reaches every one from the keyboard', async () => {
    const { user } = setup();
    await screen.findByText('cache-000');
    const shown = within(screen.getByRole('listbox')).getAllByRole('option');
    expect(shown.length).toBeLessThan(COUNT);
    expect(screen.queryByText('cache-399')).toBeNull();
    expect(shown[0].getAttribute('aria-setsize')).toBe(String(COUNT));
    // The tab count is the report's, not the page's.
    expect(within(screen.getByRole('tab', { name: /All/ })).getByText(String(COUNT))).toBeTruthy();

    row('cache-000').focus();
    await user.keyboard('{End}');
    expect(document.activeElement).toBe(row('cache-399'));
    expect(document.activeElement.getAttribute('aria-posinset')).toBe(String(COUNT));
    expect(document.activeElement.tabIndex).toBe(0);
    await user.keyboard('{ArrowDown}');
    expect(document.activeElement).toBe(row('cache-399'));
    await user.keyboard('{ArrowUp}');
    expect(document.activeElement).toBe(row('cache-398'));
    await user.keyboard('x');
    expect(screen.getByText('1 selected · 2.0 MB')).toBeTruthy();
    // The only row in the Tab order is the focused one, wherever it is.
    expect(within(screen.getByRole('listbox')).getAllByRole('option').filter((r) => r.tabIndex === 0).map((r) => r.getAttribute('aria-label'))).toEqual(['cache-398']);
    await user.keyboard('{Home}');
    expect(document.activeElement).toBe(row('cache-000'));
  });

  it('rings the row a key moved the focus to, and only that row', async () => {
    const { user } = setup();
    await screen.findByText('cache-000');
    const ringed = () => [...document.querySelectorAll('.item-row.key-focus')].map((el) => el.getAttribute('aria-label'));
    await user.click(row('cache-000'));
    expect(ringed()).toEqual([]);
    await user.keyboard('{End}');
    expect(ringed()).toEqual(['cache-399']);
    expect(document.activeElement).toBe(row('cache-399'));
    await user.keyboard('{ArrowUp}');
    expect(ringed()).toEqual(['cache-398']);
    await user.keyboard('{Home}');
    expect(ringed()).toEqual(['cache-000']);
    await user.tab();
    expect(ringed()).toEqual([]);
  });

  it('returns the focus to a far row when the drawer closes on Escape', async () => {
    const { user } = setup();
    await screen.findByText('cache-000');
    row('cache-000').focus();
    await user.keyboard('{End}{ArrowUp}{Enter}');
    expect(screen.getByRole('complementary', { name: 'X-Ray' })).toBeTruthy();
    await user.click(screen.getByRole('textbox', { name: /Search/ }));
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('complementary', { name: 'X-Ray' })).toBeNull();
    expect(document.activeElement).toBe(row('cache-398'));
  });

  it('narrows with the search as a whole list does', async () => {
    const { user } = setup();
    await screen.findByText('cache-000');
    await user.type(screen.getByRole('textbox', { name: /Search/ }), 'cache-39');
    expect(within(screen.getByRole('listbox')).getAllByRole('option').map((r) => r.getAttribute('aria-label'))).toEqual(
      Array.from({ length: 10 }, (_, i) => `cache-39${i}`),
    );
  });
});

describe('listWindow', () => {
  const rows = (n, h = ESTIMATED_ROW_PX) => Array.from({ length: n }, () => h);
  const total = (layout, heights) =>
    layout.runs.reduce((sum, run) => sum + run.before + heights.slice(run.start, run.end).reduce((a, b) => a + b, 0), 0) +
    layout.after;

  it.each([
    ['at the top', { top: 0, focusedIndex: 0 }, [[0, Math.ceil((600 + OVERSCAN_PX) / ESTIMATED_ROW_PX)]]],
    ['scrolled, focus inside', { top: 6400, focusedIndex: 100 }, null],
    ['scrolled away from the focus', { top: 6400, focusedIndex: 2 }, null],
    ['focus below the window', { top: 0, focusedIndex: 999 }, null],
  ])('%s: the runs cover the visible part and the focused row, spacers the rest', (_, where, expected) => {
    const heights = rows(1000);
    const layout = listWindow({ heights, viewport: 600, ...where });
    expect(total(layout, heights)).toBe(1000 * ESTIMATED_ROW_PX);
    const rendered = layout.runs.flatMap((run) => Array.from({ length: run.end - run.start }, (_, i) => run.start + i));
    expect(rendered).toContain(where.focusedIndex);
    const firstVisible = Math.floor(where.top / ESTIMATED_ROW_PX);
    const lastVisible = Math.floor((where.top + 599) / ESTIMATED_ROW_PX);
    expect(rendered).toContain(firstVisible);
    expect(rendered).toContain(lastVisible);
    expect(rendered.length).toBeLessThan(60);
    if (expected) expect(layout.runs.map((r) => [r.start, r.end])).toEqual(expected);
  });

  it('renders a row even when the list is scrolled past its end', () => {
    const layout = listWindow({ heights: rows(5, 10), top: 10000, viewport: 100, focusedIndex: 0 });
    expect(layout.runs.map((r) => [r.start, r.end])).toEqual([[0, 1], [4, 5]]);
  });
});
