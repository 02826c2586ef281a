// The page's own stylesheet applied to the rendered page: the rules that keep long texts,
// buttons and selects in their place. Layout itself is checked in the real window.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { App } from '../src/App.jsx';
import { fakeBridge } from './fakeBridge.js';
import { ITEMS, makeReport, makeSettings } from './fixtures.js';

let sheet;
beforeAll(() => {
  sheet = document.createElement('style');
  sheet.textContent = readFileSync(path.join(__dirname, '../src/styles.css'), 'utf8');
  document.head.append(sheet);
});
afterAll(() => sheet.remove());
afterEach(cleanup);

const LONG = `/h/${'very-long-folder-name-'.repeat(40)}end`;

async function page() {
  const item = { ...ITEMS[2], branch: `feature/${'x'.repeat(300)}` };
  const bridge = fakeBridge({
    get_settings: makeSettings({ pinnedPaths: [LONG] }),
    get_last_scan: makeReport({ items: [item] }),
    get_auto_clean_history: [],
    get_agent_integration_info: null,
    open_in_explorer: { reject: `Path no longer exists on disk: ${LONG}` },
  });
  render(<App bridge={bridge} viewLanguage="en-US" clipboard={{ writeText: () => Promise.resolve() }} />);
  const user = userEvent.setup();
  await screen.findByText(item.name);
  return user;
}

const style = (element) => getComputedStyle(element);

describe('page styles', () => {
  it('let a long toast, badge and pinned path wrap while their buttons keep their size', async () => {
    const user = await page();
    await user.click(screen.getByRole('button', { name: 'Open folder' }));
    const message = await screen.findByText(/Path no longer exists/);
    expect(style(message).overflowWrap).toBe('anywhere');
    expect(style(message.closest('.toast-text')).minWidth).toBe('0px');
    expect(style(document.querySelector('.toast-actions')).flexShrink).toBe('0');
    const branch = document.querySelector('.item-header .badge-branch');
    expect([style(branch).whiteSpace, style(branch).overflowWrap, style(branch).maxWidth]).toEqual(['normal', 'anywhere', '100%']);

    await user.click(screen.getByRole('button', { name: 'Settings' }));
    const pinned = screen.getByText(LONG);
    expect(style(pinned).overflowWrap).toBe('anywhere');
    expect(style(pinned).minWidth).toBe('0px');
    expect(style(screen.getByRole('button', { name: `✕ ${LONG}` })).flexShrink).toBe('0');
  });

  it('draw every select in the dark theme, not the system look', async () => {
    const user = await page();
    const selects = () => [...document.querySelectorAll('select')];
    const look = (select) => [style(select).appearance, style(select).backgroundImage.startsWith('url(')];
    expect(selects().map(look)).toEqual(selects().map(() => ['none', true]));
    await user.click(screen.getByRole('button', { name: 'Settings' }));
    expect(selects().length).toBeGreaterThan(1);
    expect(selects().map(look)).toEqual(selects().map(() => ['none', true]));
  });

  it('give the header totals tabular figures and a fixed least width', async () => {
    await page();
    for (const value of document.querySelectorAll('.metric-val')) {
      expect(style(value).fontVariantNumeric).toBe('tabular-nums');
      expect(style(value).minWidth).toMatch(/ch$/);
    }
  });

  it('ring the keyboard-focused row apart from the selected border', async () => {
    const user = await page();
    const row = screen.getByRole('option', { name: ITEMS[2].name });
    await user.click(screen.getByRole('checkbox', { name: `Select ${ITEMS[2].name}` }));
    row.focus();
    await user.keyboard('{End}');
    expect(row.classList.contains('key-focus')).toBe(true);
    // Drawn inside the row, so the scrolling list cannot clip it.
    expect([style(row).outline, style(row).outlineOffset]).toEqual(['2px solid var(--accent)', '-2px']);
  });
});
