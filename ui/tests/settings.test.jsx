import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { App } from '../src/App.jsx';
import { deferred, fakeBridge, rejectWith } from './fakeBridge.js';
import { makeReport, makeSettings } from './fixtures.js';

afterEach(cleanup);

const INFO = { exePath: '/k', mcpJson: '{\n  "mcpServers": {}\n}', cliSummaryCmd: '"/k" --cli summary', isStoreManaged: false };

async function openSettings(answers = {}, clipboard = { writeText: vi.fn(() => Promise.resolve()) }) {
  const bridge = fakeBridge({
    get_settings: makeSettings(),
    get_last_scan: makeReport(),
    get_auto_clean_history: [],
    get_agent_integration_info: INFO,
    save_app_settings: ({ settings }) => settings,
    ...answers,
  });
  const user = userEvent.setup();
  render(<App bridge={bridge} viewLanguage="en" clipboard={clipboard} />);
  await screen.findByText('claude-cache');
  await user.click(screen.getByRole('button', { name: /Settings/ }));
  return { bridge, user, clipboard };
}

const field = (label) => screen.getByLabelText(label);
const saved = (bridge) => bridge.callsOf('save_app_settings').at(-1).settings;

describe('settings view', () => {
  it('rules number fields when they are left, not on every keystroke', async () => {
    const { user } = await openSettings();
    const interval = field('Scan interval (min)');
    await user.clear(interval);
    expect(interval.value).toBe('');
    await user.type(interval, '45');
    expect(interval.value).toBe('45');
    await user.tab();
    expect(interval.value).toBe('45');
    await user.clear(interval);
    await user.tab();
    expect(interval.value).toBe('15');
  });

  it.each([
    ['Scan interval (min)', 'scanIntervalMinutes', '0', 15],
    ['Scan interval (min)', 'scanIntervalMinutes', '-4', 1],
    ['Scan interval (min)', 'scanIntervalMinutes', '5000', 5000],
    ['Stale threshold (hours)', 'staleHoursThreshold', '', 24],
    ['Auto-clean age (days)', 'autoCleanCacheDays', '0', 7],
    ['Space alert (GB)', 'alertThresholdGb', '-2', 0],
    ['Space alert (GB)', 'alertThresholdGb', '2.5', 2.5],
  ])('%s typed %j is saved as %d, also while the field still has the focus', async (label, key, typed, expected) => {
    const { bridge, user } = await openSettings();
    await user.clear(field(label));
    if (typed) await user.type(field(label), typed);
    screen.getByRole('button', { name: /Save & Scan/ }).click();
    await screen.findByRole('button', { name: /^Scan$/ });
    expect(saved(bridge)[key]).toBe(expected);
  });

  it('saves the whole object, closes and sets the mode from the saved settings', async () => {
    const { bridge, user } = await openSettings();
    await user.click(screen.getByRole('checkbox', { name: 'Use Trash' }));
    await user.click(screen.getByRole('button', { name: /Save & Scan/ }));
    expect(saved(bridge)).toEqual(makeSettings({ useRecycleBin: false }));
    expect(await screen.findByRole('combobox', { name: 'Mode' })).toHaveProperty('value', 'permanent');
  });

  it('shows a failed save as the core wrote it and keeps the edits', async () => {
    const { user } = await openSettings({ save_app_settings: rejectWith('ERR_SETTINGS_LOCK') });
    await user.click(screen.getByRole('checkbox', { name: 'Start minimized' }));
    await user.click(screen.getByRole('button', { name: /Save & Scan/ }));
    expect(await screen.findByText('ERR_SETTINGS_LOCK')).toBeTruthy();
    expect(screen.getByRole('checkbox', { name: 'Start minimized' }).checked).toBe(true);
  });

  it('adds typed roots trimmed and once, chosen folders, and removes every equal entry', async () => {
    const { bridge, user } = await openSettings({
      get_settings: makeSettings({ workspaceRoots: ['/a', '/a'] }),
      pick_workspace_folder: '/picked',
    });
    const input = screen.getByPlaceholderText('D:\\Projects');
    await user.type(input, '   ');
    await user.click(screen.getByRole('button', { name: 'Add' }));
    expect(input.value).toBe('   ');
    await user.clear(input);
    await user.type(input, '  /srv/code  {Enter}');
    await user.type(input, '/srv/code');
    await user.click(screen.getByRole('button', { name: 'Add' }));
    expect(input.value).toBe('');
    await user.click(screen.getByRole('button', { name: /Browse/ }));
    await user.click(screen.getAllByRole('button', { name: '✕ /a' })[1]);
    await user.click(screen.getByRole('button', { name: /Save & Scan/ }));
    expect(saved(bridge).workspaceRoots).toEqual(['/srv/code', '/picked']);
  });

  it('re-words the interface from the select before saving and hides the pinned card when emptied', async () => {
    const { user } = await openSettings();
    await user.selectOptions(screen.getByRole('combobox', { name: 'Language' }), 'pt-BR');
    expect(screen.getByRole('button', { name: /Salvar e Varrer/ })).toBeTruthy();
    expect(screen.getByText('Caminhos fixados (protegidos)')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: '✕ /h/code/app/wt-pinned' }));
    expect(screen.queryByText('Caminhos fixados (protegidos)')).toBeNull();
  });
});

describe('unsaved edits', () => {
  it('survive re-reads on focus, settings-updated, a report and the folder chooser; untouched values refresh', async () => {
    const picked = deferred();
    const { bridge, user } = await openSettings({ pick_workspace_folder: picked.promise });
    await user.click(screen.getByRole('checkbox', { name: 'Start minimized' }));
    await user.clear(field('Scan interval (min)'));
    await user.type(field('Scan interval (min)'), '45');
    await user.tab();
    // Meanwhile the core's copy changes in a value the user did not touch.
    bridge.answer('get_settings', makeSettings({ staleHoursThreshold: 48, totalTrashedBytes: 7 * 1024 ** 2 }));
    await act(async () => window.dispatchEvent(new Event('focus')));
    expect(field('Stale threshold (hours)').value).toBe('48');
    act(() => bridge.emit('settings-updated', makeSettings({ staleHoursThreshold: 48 })));
    await act(async () => bridge.emit('scan-updated', makeReport()));
    expect(screen.getByRole('checkbox', { name: 'Start minimized' }).checked).toBe(true);
    expect(field('Scan interval (min)').value).toBe('45');

    await user.click(screen.getByRole('button', { name: /Browse/ }));
    await act(async () => window.dispatchEvent(new Event('focus')));
    await act(async () => picked.resolve('/picked'));
    await user.click(screen.getByRole('button', { name: /Save & Scan/ }));
    expect(saved(bridge)).toEqual(
      makeSettings({
        startMinimizedToTray: true,
        scanIntervalMinutes: 45,
        staleHoursThreshold: 48,
        totalTrashedBytes: 7 * 1024 ** 2,
        workspaceRoots: ['/h/code', '/picked'],
      }),
    );
  });

  it('are left to the next re-read once the view is closed without saving', async () => {
    const { user } = await openSettings();
    await user.click(screen.getByRole('checkbox', { name: 'Start minimized' }));
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    await act(async () => window.dispatchEvent(new Event('focus')));
    await user.click(screen.getByRole('button', { name: /Settings/ }));
    expect(screen.getByRole('checkbox', { name: 'Start minimized' }).checked).toBe(false);
  });

  it('do not come from a folder chooser that answers after the view was closed', async () => {
    const picked = deferred();
    const { bridge, user } = await openSettings({ pick_workspace_folder: picked.promise });
    await user.click(screen.getByRole('button', { name: /Browse/ }));
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    await act(async () => picked.resolve('/picked'));
    // Another caller changes the roots; the view opened again shows them and saves them.
    bridge.answer('get_settings', makeSettings({ workspaceRoots: ['/elsewhere'] }));
    await user.click(screen.getByRole('button', { name: /Settings/ }));
    await act(async () => window.dispatchEvent(new Event('focus')));
    await user.click(screen.getByRole('button', { name: /Save & Scan/ }));
    expect(saved(bridge).workspaceRoots).toEqual(['/elsewhere']);
  });
});

describe('maintenance cards', () => {
  it('sends a ticket with a trimmed message and a null e-mail, and clears only the message', async () => {
    const { bridge, user } = await openSettings({ submit_support_ticket: { ticketId: 'abcdefgh1234' } });
    const send = screen.getByRole('button', { name: /^Send$/ });
    const message = screen.getByRole('textbox', { name: /Describe the problem/ });
    await user.type(message, '   abcd   ');
    expect(send.disabled).toBe(true);
    await user.type(message, 'e');
    expect(send.disabled).toBe(false);
    await user.type(screen.getByRole('textbox', { name: 'Your e-mail (optional)' }), '   ');
    await user.selectOptions(screen.getByLabelText('Type:'), 'sugestao');
    await user.click(send);
    expect(bridge.callsOf('submit_support_ticket')).toEqual([
      { kind: 'sugestao', message: 'abcd   e', email: null, includeDiagnostics: false },
    ]);
    expect(await screen.findByText('Ticket sent (abcdefgh) — thank you!')).toBeTruthy();
    expect(message.value).toBe('');
    expect(screen.getByLabelText('Type:').value).toBe('sugestao');
  });

  it('translates support error codes and fetches the diagnostics preview once per ticking', async () => {
    const { bridge, user } = await openSettings({
      submit_support_ticket: rejectWith('ERR_RATE_LIMITED'),
      get_support_diagnostics_preview: { appVersion: '0.2.8', os: 'linux', lastScanDurationMs: 5, itemCount: 12, lastError: null },
    });
    const box = screen.getByRole('checkbox', { name: /Include diagnostics/ });
    await user.click(box);
    expect(await screen.findByText(/"appVersion": "0.2.8"/)).toBeTruthy();
    await user.click(box);
    expect(screen.queryByText(/"appVersion"/)).toBeNull();
    await user.click(box);
    expect(bridge.callsOf('get_support_diagnostics_preview')).toHaveLength(2);
    await user.type(screen.getByRole('textbox', { name: /Describe the problem/ }), 'hello there');
    await user.click(screen.getByRole('button', { name: /^Send$/ }));
    expect(await screen.findByText('Too many attempts. Wait a few minutes and try again.')).toBeTruthy();
    expect(bridge.callsOf('submit_support_ticket')[0]).toMatchObject({ includeDiagnostics: true });
  });

  it('offers an available update, and a later check that finds none removes it', async () => {
    const install = deferred();
    const { bridge, user } = await openSettings({
      check_for_update: ({}) =>
        bridge.callsOf('check_for_update').length === 1
          ? { available: true, currentVersion: '0.2.8', version: '0.3.0', body: null, managedByStore: false }
          : { available: false, currentVersion: '0.2.8', version: null, body: null, managedByStore: false },
      install_update: install.promise,
    });
    await user.click(screen.getByRole('button', { name: 'Check for updates' }));
    const installButton = await screen.findByRole('button', { name: 'Update to v0.3.0' });
    await user.click(installButton);
    expect(installButton.disabled).toBe(true);
    await act(async () => install.reject('Already up to date'));
    expect(screen.getByText('Already up to date')).toBeTruthy();
    expect(installButton.disabled).toBe(false);
    await user.click(screen.getByRole('button', { name: 'Check for updates' }));
    expect(await screen.findByText('Up to date (v0.2.8)')).toBeTruthy();
    expect(screen.queryByRole('button', { name: /Update to/ })).toBeNull();
  });

  it('copies the MCP configuration and stays silent when the clipboard refuses', async () => {
    const { user, clipboard } = await openSettings();
    expect(screen.getByText('"/k" --cli summary')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: /Copy MCP config/ }));
    expect(clipboard.writeText).toHaveBeenCalledWith(INFO.mcpJson);
    expect(await screen.findByText('Copied!')).toBeTruthy();
    cleanup();
    await openSettings({}, { writeText: () => Promise.reject(new Error('denied')) });
    await userEvent.setup().click(screen.getByRole('button', { name: /Copy MCP config/ }));
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('hides the agent card without integration info and shows the empty history line', async () => {
    await openSettings({ get_agent_integration_info: rejectWith('boom') });
    expect(screen.queryByText('Agent access (MCP)')).toBeNull();
    expect(screen.getByText('No automatic cleans yet.')).toBeTruthy();
    expect(within(document.body).getByRole('button', { name: /Back/ })).toBeTruthy();
  });
});
