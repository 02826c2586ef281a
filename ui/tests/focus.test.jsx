import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { App } from '../src/App.jsx';
import { fakeBridge } from './fakeBridge.js';
import { makeReport, makeSettings } from './fixtures.js';

afterEach(cleanup);

function setup(answers = {}) {
  const bridge = fakeBridge({
    get_settings: makeSettings(),
    get_last_scan: makeReport(),
    get_auto_clean_history: [],
    get_agent_integration_info: null,
    inspect_item_contents: null,
    ...answers,
  });
  render(<App bridge={bridge} viewLanguage="en-US" clipboard={{ writeText: () => Promise.resolve() }} />);
  return { bridge, user: userEvent.setup() };
}

const row = (name) => screen.getByRole('option', { name });
const checkbox = (name) => screen.getByRole('checkbox', { name: `Select ${name}` });

describe('the confirmation dialog', () => {
  it('makes the page behind inert and keeps Tab and Shift+Tab inside, from the body too', async () => {
    const { user } = setup();
    await screen.findByText('claude-cache');
    await user.click(checkbox('claude-cache'));
    const remove = screen.getByRole('button', { name: 'Remove' });
    await user.click(remove);
    const dialog = screen.getByRole('dialog');
    const cancel = within(dialog).getByRole('button', { name: 'Cancel' });
    const confirm = within(dialog).getByRole('button', { name: /Confirm/ });
    // Opened by a click, the first focus still shows the keyboard ring.
    expect(document.activeElement).toBe(cancel);
    expect(cancel.classList.contains('focus-ring')).toBe(true);
    expect(remove.closest('[inert]')).not.toBeNull();
    expect(dialog.closest('[inert]')).toBeNull();

    for (const [keys, expected] of [
      ['{Tab}', cancel],
      ['{Shift>}{Tab}{/Shift}', confirm],
    ]) {
      act(() => document.activeElement.blur()); // as after a click on the dialog's text
      expect(document.activeElement).toBe(document.body);
      await user.keyboard(keys);
      expect(document.activeElement).toBe(expected);
    }
    expect(cancel.classList.contains('focus-ring')).toBe(false);
    await user.keyboard('{Tab}');
    expect(document.activeElement).toBe(cancel);

    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(remove.closest('[inert]')).toBeNull();
  });
});

describe('row keys', () => {
  it('act only without Ctrl, Alt or Meta; Ctrl+Enter keeps its page-wide meaning only', async () => {
    const { bridge, user } = setup();
    await screen.findByText('claude-cache');
    await user.click(checkbox('cursor-workspace'));
    act(() => row('claude-cache').focus());
    for (const keys of ['{Control>}x{/Control}', '{Control>} {/Control}', '{Alt>} {/Alt}', '{Meta>}X{/Meta}']) {
      await user.keyboard(keys);
      expect(checkbox('claude-cache').checked).toBe(false);
    }
    await user.keyboard('{Alt>}{ArrowDown}{/Alt}');
    expect(document.activeElement).toBe(row('claude-cache'));
    await user.keyboard('{Control>}{Enter}{/Control}');
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(bridge.callsOf('inspect_item_contents')).toHaveLength(0);
    expect(document.querySelector('.xray-drawer')).toBeNull();
  });
});
