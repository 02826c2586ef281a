import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { App } from '../src/App.jsx';
import { en } from '../src/i18n/en.js';
import { es } from '../src/i18n/es.js';
import { ptBR } from '../src/i18n/pt-BR.js';
import { deferred, fakeBridge } from './fakeBridge.js';
import { ITEMS, makeReport, makeSettings } from './fixtures.js';

afterEach(cleanup);

const INFO = { exePath: '/k', mcpJson: '{}', cliSummaryCmd: '"/k" --cli summary', isStoreManaged: false };

function setup(answers = {}, clipboard = { writeText: vi.fn(() => Promise.resolve()) }) {
  const bridge = fakeBridge({
    get_settings: makeSettings(),
    get_last_scan: makeReport(),
    get_auto_clean_history: [],
    get_agent_integration_info: INFO,
    inspect_item_contents: { totalFiles: 1, totalDirs: 0, topEntries: [{ name: 'f\u202ejs.exe', path: '/p/f', sizeBytes: 1, isDir: false }] },
    ...answers,
  });
  render(<App bridge={bridge} viewLanguage="en-US" clipboard={clipboard} />);
  return { bridge, user: userEvent.setup() };
}

const RLO = '\u202e';

describe('text from disk', () => {
  it('is isolated wherever it is shown, so a right-to-left override cannot reorder our text', async () => {
    const tricky = {
      ...ITEMS[2],
      id: 'git_workspace::/h/photo',
      name: `photo${RLO}gnp.sh`,
      path: `/h/code/photo${RLO}gnp.sh`,
      branch: `feat/${RLO}olleh`,
    };
    const live = { ...ITEMS[8], id: 'claude::/h/live', activeReason: `open in ${RLO}vim` };
    const { user } = setup({
      get_settings: makeSettings({ pinnedPaths: [`/h/pin${RLO}ned`], workspaceRoots: [`/h/ro${RLO}ot`] }),
      get_last_scan: makeReport({ items: [tricky, live] }),
    });
    await screen.findByText(tricky.name);
    const isolated = (text) => {
      const shown = screen.getAllByText(text);
      for (const element of shown) expect(element.closest('bdi'), text).not.toBeNull();
    };
    for (const text of [tricky.name, tricky.path, tricky.branch, live.activeReason]) isolated(text);

    await user.click(screen.getByRole('option', { name: tricky.name }));
    await screen.findByText('f\u202ejs.exe');
    const drawer = document.querySelector('.xray-drawer');
    for (const text of [tricky.name, tricky.path, 'f\u202ejs.exe']) {
      expect(within(drawer).getByText(text).closest('bdi')).not.toBeNull();
    }

    await user.click(screen.getByRole('button', { name: 'Settings' }));
    isolated(`/h/pin${RLO}ned`);
    isolated(`/h/ro${RLO}ot`);
  });

  it('is isolated in a toast that quotes the core', async () => {
    const { user } = setup({ open_in_explorer: { reject: `No such folder: /h/a${RLO}b` } });
    await screen.findByText('claude-cache');
    await user.click(screen.getAllByRole('button', { name: 'Open folder' })[0]);
    expect((await screen.findByText(`No such folder: /h/a${RLO}b`)).tagName).toBe('BDI');
  });
});

describe('the list before and without items', () => {
  it('shows the scanning state until the first report, then an empty text that blames no filter', async () => {
    const last = deferred();
    const { bridge } = setup({ get_last_scan: last.promise });
    expect(await screen.findByText(en.scanningMsg)).toBeTruthy();
    expect(screen.queryByText(en.emptyItems)).toBeNull();
    await act(async () => last.resolve(makeReport({ items: [] })));
    expect(screen.getByText(en.emptyItems)).toBeTruthy();
    expect(bridge.callsOf('scan_now')).toHaveLength(0);
    for (const table of [en, ptBR, es]) expect(table.emptyItems).not.toMatch(/filt/i);
  });
});

describe('toasts after an await', () => {
  it('use the language current when they appear', async () => {
    const sent = deferred();
    const copied = deferred();
    const { user } = setup({ submit_support_ticket: sent.promise }, { writeText: () => copied.promise });
    await screen.findByText('claude-cache');
    await user.click(screen.getByRole('button', { name: 'Settings' }));
    await user.type(screen.getByPlaceholderText(en.supportDescPlaceholder), 'It breaks often');
    await user.click(screen.getByRole('button', { name: /^Send$/ }));
    await user.click(screen.getByRole('button', { name: /Copy MCP config/ }));
    await user.click(screen.getByRole('button', { name: 'PT' }));
    await act(async () => sent.resolve({ ticketId: 'abcdefgh1234' }));
    expect(screen.getByText('Ticket enviado (abcdefgh) — obrigado!')).toBeTruthy();
    await act(async () => copied.resolve());
    expect(screen.getByText(ptBR.copiedMsg)).toBeTruthy();
  });
});

// Every text of a table, parameters left as their names.
function textsOf(table, skip) {
  const out = [];
  for (const [key, value] of Object.entries(table)) {
    if (skip.includes(key)) continue;
    if (typeof value === 'function') {
      const args = value.params.map((name) => `{${name}}`);
      out.push([key, value(...args.slice(0, -1), false)], [key, value(...args.slice(0, -1), true)]);
    } else if (typeof value === 'string') out.push([key, value]);
    else out.push(...textsOf(value, []).map(([sub, text]) => [`${key}.${sub}`, text]));
  }
  return out;
}

describe('words', () => {
  it.each([
    ['en', en],
    ['pt-BR', ptBR],
    ['es', es],
  ])('%s: the destructive button does not share its word with the clear-selection button', (_, table) => {
    const stem = (text) => text.split(/\s/)[0].toLowerCase().slice(0, 4);
    expect(stem(table.cleanBtn)).not.toBe(stem(table.clearSelection(1)));
    expect(stem(table.cleaningBtn)).not.toBe(stem(table.clearSelection(1)));
  });

  it('English names the trash one way outside the two fixed texts that say Recycle Bin', () => {
    const mixed = textsOf(en, ['modeTrash', 'confirmDeleteBody']).filter(([, text]) => /recycle/i.test(text));
    expect(mixed).toEqual([]);
  });
});

describe('for assistive technology', () => {
  it('marks the list multi-selectable, describes the switches and keeps the toast region in the page', async () => {
    const { user } = setup({ open_in_explorer: { reject: 'ERR_NO_SCAN' } });
    await screen.findByText('claude-cache');
    expect(screen.getByRole('listbox').getAttribute('aria-multiselectable')).toBe('true');
    const region = document.querySelector('[aria-live]');
    expect(region).not.toBeNull();
    expect(region.textContent).toBe('');
    await user.click(screen.getAllByRole('button', { name: 'Open folder' })[0]);
    expect(region.isConnected).toBe(true);
    expect(region.contains(await screen.findByText(en.errors.ERR_NO_SCAN))).toBe(true);

    await user.click(screen.getByRole('button', { name: 'Settings' }));
    const box = screen.getByRole('checkbox', { name: 'Use Trash' });
    expect(document.getElementById(box.getAttribute('aria-describedby'))?.textContent).toBe(en.settingsTrashDesc);
  });
});
