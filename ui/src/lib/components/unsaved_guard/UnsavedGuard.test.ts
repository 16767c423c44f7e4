// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { cleanup, render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { install_browser_stubs } from '../testing';
import Fixture from './UnsavedGuard.fixture.svelte';

beforeAll(install_browser_stubs);
afterEach(cleanup);

const state = () => screen.getByTestId('state').textContent;

async function open_with_note(text: string | null) {
  render(Fixture);
  const user = userEvent.setup();
  const note = (await screen.findByRole('textbox', { name: 'Note' })) as HTMLInputElement;
  if (text !== null) {
    await user.clear(note);
    await user.type(note, text);
  }
  note.focus();
  return { user, note };
}

describe('UnsavedGuard in a sheet', () => {
  it('closes on Escape without a question when nothing changed', async () => {
    const { user } = await open_with_note(null);
    await user.keyboard('{Escape}');
    await waitFor(() => expect(state()).toBe('closed'));
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it('asks on Escape with changes; keep editing keeps the typed value', async () => {
    const { user, note } = await open_with_note('second');
    await user.keyboard('{Escape}');
    const question = await screen.findByRole('alertdialog', { name: 'Discard your changes?' });
    expect(state()).toBe('open');
    expect(document.activeElement?.textContent).toBe('Keep editing');
    await user.keyboard('{Enter}');
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(question.isConnected).toBe(false);
    expect(note.value).toBe('second');
    expect(state()).toBe('open');
  });

  it('closes when the changes are discarded', async () => {
    const { user } = await open_with_note('second');
    await user.click(screen.getByRole('button', { name: 'Close' }));
    await screen.findByRole('alertdialog');
    await user.click(screen.getByRole('button', { name: 'Discard' }));
    await waitFor(() => expect(state()).toBe('closed'));
  });

  it('asks no question once the value is typed back', async () => {
    const { user, note } = await open_with_note('second');
    await user.clear(note);
    await user.type(note, 'first');
    await user.keyboard('{Escape}');
    await waitFor(() => expect(state()).toBe('closed'));
  });
});
