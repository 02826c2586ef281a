import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { App } from '../src/App.jsx';
import { deferred, fakeBridge, rejectWith } from './fakeBridge.js';
import { makeReport, makeSettings } from './fixtures.js';

afterEach(cleanup);

const INFO = {
  exePath: '/usr/bin/kestrom',
  mcpJson: '{\n  "mcpServers": {}\n}',
  cliSummaryCmd: '"/usr/bin/kestrom" --cli summary',
  isStoreManaged: false,
};

function setup(answers = {}, { viewLanguage = 'en-US', clipboard } = {}) {
  const bridge = fakeBridge({
    get_settings: makeSettings(),
    get_last_scan: makeReport(),
    get_auto_clean_history: [],
    get_agent_integration_info: INFO,
    ...answers,
  });
  const user = userEvent.setup();
  const board = clipboard ?? { writeText: vi.fn(() => Promise.resolve()) };
  render(<App bridge={bridge} viewLanguage={viewLanguage} clipboard={board} />);
  return { bridge, user, clipboard: board };
}

const row = (name) => screen.getByRole('option', { name });
const cmds = (bridge) => bridge.calls.map(([c]) => c);

describe('start-up', () => {
  it('reads the settings, then the last report, and does not scan when one is stored', async () => {
    const { bridge } = setup();
    await screen.findByText('claude-cache');
    expect(cmds(bridge)).toEqual(['get_settings', 'get_agent_integration_info', 'get_auto_clean_history', 'get_last_scan']);
    expect(document.documentElement.lang).toBe('en');
    expect(screen.getByText('GitHub: octo')).toBeTruthy();
    expect(screen.getByText(/1234 ms · Last scan: 5m ago · 1 active/)).toBeTruthy();
  });

  it('scans once when the core holds no report, showing the scanning state meanwhile', async () => {
    const scan = deferred();
    const { bridge } = setup({ get_last_scan: null, scan_now: scan.promise });
    expect(await screen.findByText('Scanning sessions, caches, and GitHub PR status...')).toBeTruthy();
    expect(screen.getByRole('button', { name: /Scanning/ }).disabled).toBe(true);
    await act(async () => scan.resolve(makeReport()));
    await screen.findByText('claude-cache');
    expect(bridge.callsOf('scan_now')).toHaveLength(1);
    expect(screen.getByRole('button', { name: /^Scan$/ }).disabled).toBe(false);
  });

  it('handles events that arrive while the start-up loads are still waiting', async () => {
    const settings = deferred();
    const { bridge } = setup({ get_settings: settings.promise, get_last_scan: makeReport({ ghUser: null }) });
    expect(bridge.listenerCount('scan-updated')).toBe(1);
    act(() => bridge.emit('scan-updated', makeReport({ items: [] })));
    expect(await screen.findByText('No items to show here.')).toBeTruthy();
    await act(async () => settings.resolve(makeSettings({ language: 'pt-BR' })));
    expect(await screen.findByText('claude-cache')).toBeTruthy();
    expect(screen.getByText('GitHub: OK')).toBeTruthy();
    expect(document.documentElement.lang).toBe('pt-BR');
  });

  it('shows a failed start-up load as a toast and as the scan-error panel, with a retry', async () => {
    const { bridge, user } = setup(
      { get_settings: rejectWith('ERR_SETTINGS_LOCK'), scan_now: rejectWith('ERR_SCAN_FAILED') },
      { viewLanguage: 'es-ES' },
    );
    const panel = await screen.findByText('El escaneo falló');
    expect(screen.getAllByText('Error interno al acceder a la configuración local.')).toHaveLength(2);
    expect(screen.getAllByText('—')).toHaveLength(3);
    await user.click(within(panel.parentElement).getByRole('button', { name: /Reintentar/ }));
    expect(await screen.findAllByText('Error al escanear los directorios locales.')).toHaveLength(2);
    expect(bridge.callsOf('get_last_scan')).toHaveLength(0);
  });
});

describe('header', () => {
  it('switches language at once and saves the whole settings object', async () => {
    const { bridge, user } = setup();
    await screen.findByText('claude-cache');
    await user.click(screen.getByRole('button', { name: 'ES' }));
    expect(screen.getByRole('button', { name: /^Escanear$/ })).toBeTruthy();
    expect(bridge.callsOf('save_app_settings')).toEqual([{ settings: makeSettings({ language: 'es' }) }]);
    expect(screen.getByRole('button', { name: 'ES' }).className).toContain('active');
  });

  it('leads the lifetime totals with the default mode', async () => {
    setup({ get_settings: makeSettings({ useRecycleBin: false }) });
    await screen.findByText('claude-cache');
    expect(screen.getByText('Freed on Disk')).toBeTruthy();
    expect(screen.getByText('Moved to Trash: 5.0 MB')).toBeTruthy();
    expect(screen.getByRole('combobox', { name: 'Mode' }).value).toBe('permanent');
  });

  it('re-reads the settings after a scan, prunes locked items from the selection', async () => {
    const report = makeReport();
    const later = makeReport({ items: report.items.map((i) => (i.name === 'wt-merged' ? { ...i, sessionState: 'active' } : i)) });
    const { bridge, user } = setup({ scan_now: later });
    await screen.findByText('claude-cache');
    await user.click(screen.getByRole('checkbox', { name: 'Select wt-merged' }));
    await user.click(screen.getByRole('checkbox', { name: 'Select claude-cache' }));
    expect(screen.getByRole('button', { name: 'Clear (2)' })).toBeTruthy();
    await user.click(screen.getByRole('button', { name: /^Scan$/ }));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Clear (1)' })).toBeTruthy());
    expect(bridge.callsOf('get_settings').length).toBeGreaterThanOrEqual(2);
  });
});

describe('selection and cleanup', () => {
  it('never sends an item that became locked after it was selected', async () => {
    const { bridge, user } = setup({
      delete_selected_items: { totalRequested: 1, succeeded: 1, failed: 0, totalFreedBytes: 3 * 1024 ** 3, outcomes: [] },
    });
    await screen.findByText('claude-cache');
    await user.click(screen.getByRole('checkbox', { name: 'Select claude-cache' }));
    await user.click(screen.getByRole('checkbox', { name: 'Select wt-merged' }));
    const report = makeReport();
    act(() =>
      bridge.emit('scan-updated', {
        ...report,
        items: report.items.map((i) => (i.name === 'wt-merged' ? { ...i, isPinned: true } : i)),
      }),
    );
    expect(await screen.findByText('1 selected · 3.00 GB')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Clear (2)' })).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Remove' }));
    const dialog = screen.getByRole('dialog', { name: 'Confirm cleanup' });
    expect(within(dialog).getByText('You are about to remove 1 item(s), freeing 3.00 GB (moving to Recycle Bin).')).toBeTruthy();
    await user.click(within(dialog).getByRole('button', { name: /Confirm/ }));
    expect(bridge.callsOf('delete_selected_items')).toEqual([{ itemIds: ['claude::/h/.claude/cache'], mode: 'recycle_bin' }]);
    expect(await screen.findByText('1 OK · 3.00 GB')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Open Trash' })).toBeTruthy();
    expect(screen.getByText('Select items to remove')).toBeTruthy();
  });

  it('keeps locked items out of reach of the checkbox and the keyboard', async () => {
    const { user } = setup();
    await screen.findByText('claude-cache');
    expect(screen.getByRole('checkbox', { name: 'Select claude-live' }).disabled).toBe(true);
    expect(screen.getByRole('checkbox', { name: 'Select wt-pinned' }).disabled).toBe(true);
    row('claude-live').focus();
    await user.keyboard(' x');
    expect(screen.getByText('Select items to remove')).toBeTruthy();
  });

  it('warns about dirty worktrees, traps the focus and gives it back on Escape', async () => {
    const { user } = setup();
    await screen.findByText('claude-cache');
    await user.click(screen.getByRole('checkbox', { name: 'Select wt-dirty' }));
    await user.selectOptions(screen.getByRole('combobox', { name: 'Mode' }), 'permanent');
    const clean = screen.getByRole('button', { name: 'Remove' });
    clean.focus();
    await user.keyboard('{Enter}');
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByRole('alert').textContent).toContain('Warning: 1 selected worktree(s) have uncommitted Git changes!');
    expect(within(dialog).getByText(/\(permanent deletion\)\.$/)).toBeTruthy();
    const cancel = within(dialog).getByRole('button', { name: 'Cancel' });
    const confirm = within(dialog).getByRole('button', { name: /Confirm/ });
    expect(document.activeElement).toBe(cancel);
    await user.tab();
    expect(document.activeElement).toBe(confirm);
    await user.tab();
    expect(document.activeElement).toBe(cancel);
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(confirm);
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(clean);
  });

  it('reports a partial failure with the first error and still empties the selection', async () => {
    const { user } = setup({
      delete_selected_items: {
        totalRequested: 3,
        succeeded: 2,
        failed: 1,
        totalFreedBytes: 10,
        outcomes: [
          { id: 'a', path: '/a', success: true, freedBytes: 5, error: null },
          { id: 'b', path: '/b', success: false, freedBytes: 0, error: 'Permission denied' },
        ],
      },
    });
    await screen.findByText('claude-cache');
    await user.click(screen.getByRole('button', { name: /Express/ }));
    await user.keyboard('{Control>}{Enter}{/Control}');
    await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: /Confirm/ }));
    // The core's text is isolated inside ours.
    expect(await screen.findByText('2 OK, 1 err (\u2068Permission denied\u2069)')).toBeTruthy();
    expect(screen.getByText('Select items to remove')).toBeTruthy();
  });

  it('keeps the selection when the command itself fails and translates its code', async () => {
    const { user } = setup({ delete_selected_items: rejectWith('ERR_NO_SELECTION') });
    await screen.findByText('claude-cache');
    await user.click(screen.getByRole('checkbox', { name: 'Select claude-cache' }));
    await user.click(screen.getByRole('button', { name: 'Remove' }));
    await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: /Confirm/ }));
    expect(await screen.findByText('No eligible items selected for cleanup.')).toBeTruthy();
    expect(screen.getByText('1 selected · 3.00 GB')).toBeTruthy();
  });

  it('one-click diet selects unlocked worktrees of every source and sends only them', async () => {
    const { bridge, user } = setup({
      diet_worktrees: { totalRequested: 3, succeeded: 3, failed: 0, totalFreedBytes: 750 * 1024 ** 2, outcomes: [] },
    });
    await screen.findByText('claude-cache');
    await user.click(screen.getByRole('button', { name: /Hermes/ }));
    await user.click(screen.getByRole('button', { name: 'Worktree Diet: 1-Click Diet' }));
    const dialog = screen.getByRole('dialog', { name: 'Confirm diet' });
    expect(within(dialog).queryByRole('alert')).toBeNull();
    await user.click(within(dialog).getByRole('button', { name: /Confirm/ }));
    expect(bridge.callsOf('diet_worktrees')).toEqual([
      {
        itemIds: ['git_workspace::/h/code/app/wt-merged', 'codex_chat_gpt::/h/code/app/wt-dirty', "git_workspace::/h/code/app/$'x"],
        mode: 'recycle_bin',
      },
    ]);
    expect(await screen.findByText('3 OK · 750.0 MB')).toBeTruthy();
  });

  it('a preset with matches only outside the filters resets them and says so; none at all empties the selection', async () => {
    const { user } = setup();
    await screen.findByText('claude-cache');
    await user.click(screen.getByRole('tab', { name: /History/ }));
    await user.click(screen.getByRole('button', { name: /Express/ }));
    expect(screen.getByText('Selected 3 item(s) (3.78 GB) across All tabs.')).toBeTruthy();
    expect(screen.getByRole('tab', { name: /All/ }).getAttribute('aria-selected')).toBe('true');
    cleanup();
    const empty = setup({ get_last_scan: makeReport({ items: makeReport().items.filter((i) => i.riskLevel === 'caution_backup') }) });
    await screen.findByText('hermes-backup');
    await empty.user.click(screen.getByRole('checkbox', { name: 'Select hermes-backup' }));
    await empty.user.click(screen.getByRole('button', { name: /Deep/ }));
    expect(screen.getByText(/No eligible unlocked items in this tier/)).toBeTruthy();
    expect(screen.getByText('Select items to remove')).toBeTruthy();
  });
});

describe('list and drawer', () => {
  it('drives rows from the keyboard', async () => {
    const { user } = setup();
    await screen.findByText('claude-cache');
    const first = row('claude-cache');
    first.focus();
    await user.keyboard('{ArrowUp}');
    expect(document.activeElement).toBe(first);
    await user.keyboard('{ArrowDown}');
    expect(document.activeElement).toBe(row('cursor-workspace'));
    await user.keyboard('x');
    expect(screen.getByText('1 selected · 900.0 MB')).toBeTruthy();
    await user.keyboard('{End}');
    expect(document.activeElement).toBe(row('gone-wt'));
    await user.keyboard('{Home}');
    expect(document.activeElement).toBe(first);
    expect(first.tabIndex).toBe(0);
    expect(row('gone-wt').tabIndex).toBe(-1);
  });

  it('keeps only the answer of the latest inspection and closes on Escape', async () => {
    const answers = { '/h/.claude/cache': deferred(), '/h/.cursor/ws': deferred() };
    const { user } = setup({ inspect_item_contents: ({ path }) => answers[path].promise });
    await screen.findByText('claude-cache');
    await user.click(row('claude-cache'));
    await user.click(row('cursor-workspace'));
    const drawer = screen.getByRole('complementary', { name: 'X-Ray' });
    expect(within(drawer).getByText('Inspecting folder...')).toBeTruthy();
    const entry = (name) => ({ name, path: `/x/${name}`, sizeBytes: 2048, isDir: false });
    await act(async () => answers['/h/.cursor/ws'].resolve({ path: '/h/.cursor/ws', totalFiles: 2, totalDirs: 1, topEntries: [entry('ws.db')] }));
    await act(async () => answers['/h/.claude/cache'].resolve({ path: '/h/.claude/cache', totalFiles: 9, totalDirs: 9, topEntries: [entry('claude.log')] }));
    expect(within(drawer).getByText('ws.db')).toBeTruthy();
    expect(within(drawer).queryByText('claude.log')).toBeNull();
    expect(within(drawer).getByText('2 files · 1 folders')).toBeTruthy();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('complementary')).toBeNull();
  });

  it('shows why a permanent branch is protected and an empty folder as such', async () => {
    const { user } = setup({ inspect_item_contents: { path: '/h/code/app', totalFiles: 0, totalDirs: 0, topEntries: [] } });
    await screen.findByText('claude-cache');
    await user.click(row('main-checkout'));
    const drawer = screen.getByRole('complementary');
    expect(within(drawer).getByText('Protected:').parentElement.textContent).toBe('Protected: Permanent branch');
    expect(await within(drawer).findByText('No contents to show.')).toBeTruthy();
    expect(within(drawer).getByText('0 files · 0 folders')).toBeTruthy();
  });

  it('opens pull requests only through the core and never opens the drawer for it', async () => {
    const { bridge, user } = setup({ toggle_pin_path: makeSettings({ pinnedPaths: [] }), open_in_explorer: rejectWith('Path not found on disk') });
    await screen.findByText('claude-cache');
    const pr = screen.getByRole('button', { name: /PR #42 OPEN/ });
    expect(pr.closest('a')).toBeNull();
    expect(pr.className).toContain('badge-pr-open');
    await user.click(pr);
    expect(bridge.callsOf('open_url_in_browser')).toEqual([{ url: 'https://github.com/acme/app/pull/42' }]);
    expect(screen.queryByRole('complementary')).toBeNull();
    await user.click(within(row('wt-dirty')).getByRole('button', { name: 'Open folder' }));
    expect(await screen.findByText('Path not found on disk')).toBeTruthy();
    await user.click(within(row('wt-pinned')).getByRole('button', { name: 'Unpin' }));
    expect(bridge.callsOf('toggle_pin_path')).toEqual([{ path: '/h/code/app/wt-pinned' }]);
    expect(document.querySelector('a[href]')).toBeNull();
  });

  it('shows the Live tab sessions without selection controls', async () => {
    const { user } = setup();
    await screen.findByText('claude-cache');
    await user.click(screen.getByRole('tab', { name: /Live/ }));
    expect(screen.getByText('live session')).toBeTruthy();
    const stopped = document.querySelectorAll('.live-row')[1];
    expect(stopped.querySelector('.item-name').textContent).toBe('old777');
    expect(screen.getByText('PID 4242')).toBeTruthy();
    expect(stopped.querySelector('.item-note').textContent).toBe('ID: old777 · idle');
    expect(screen.queryByRole('checkbox')).toBeNull();
    expect(screen.queryByRole('button', { name: /Express/ })).toBeNull();
  });
});

describe('events', () => {
  it('puts an automatic clean first in the history and announces it', async () => {
    const history = Array.from({ length: 20 }, (_, i) => ({ timestampEpoch: 1000 + i, succeeded: i, failed: 0, totalFreedBytes: 0, mode: 'permanent', itemNames: [] }));
    const { bridge, user } = setup({ get_auto_clean_history: history });
    await screen.findByText('claude-cache');
    act(() => bridge.emit('auto-clean-completed', { timestampEpoch: 5000, succeeded: 4, failed: 0, totalFreedBytes: 2048, mode: 'recycle_bin', itemNames: ['a'] }));
    expect(screen.getByText('Auto-clean: removed 4 item(s), freed 2 KB (Trash).')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Open Trash' })).toBeTruthy();
    await user.click(screen.getByRole('button', { name: /Settings/ }));
    const rows = document.querySelectorAll('.device-row');
    expect(rows).toHaveLength(6);
    expect(rows[0].textContent).toContain('4 OK · 2 KB (recycle_bin)');
  });

  it('replaces the settings on settings-updated and re-reads them on focus', async () => {
    const { bridge } = setup();
    await screen.findByText('claude-cache');
    act(() => bridge.emit('settings-updated', makeSettings({ language: 'es' })));
    expect(screen.getByRole('button', { name: /^Escanear$/ })).toBeTruthy();
    const before = bridge.callsOf('get_settings').length;
    act(() => window.dispatchEvent(new Event('focus')));
    expect(bridge.callsOf('get_settings').length).toBe(before + 1);
  });
});
