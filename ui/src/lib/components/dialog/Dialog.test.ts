import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import ar from '../../../../../locales/ar.json';
import { set_language } from '../../i18n';
import { install_browser_stubs } from '../testing';
import DialogFixture from './Dialog.fixture.svelte';

beforeAll(install_browser_stubs);
afterEach(() => set_language('en'));

async function open_by_keyboard(key: string) {
  const user = userEvent.setup();
  const trigger = screen.getByRole('button', { name: 'Rename' });
  trigger.focus();
  await user.keyboard(key);
  const dialog = await screen.findByRole('dialog');
  // The kit moves the focus in once the content has mounted, a frame later.
  await waitFor(() => expect(dialog.contains(document.activeElement)).toBe(true));
  return { user, trigger, dialog };
}

// The kit unmounts a closed dialog on the next animation frame, once any
// closing transition has run.
async function expect_closed() {
  await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
}

describe('Dialog', () => {
  it.each([
    ['Enter', '{Enter}'],
    ['Space', ' '],
  ])('opens from its trigger with %s and moves the focus inside', async (_name, key) => {
    render(DialogFixture);
    const { dialog } = await open_by_keyboard(key);
    expect(dialog.getAttribute('aria-labelledby')).toBe(screen.getByText('Rename employee').id);
    expect(dialog.getAttribute('aria-describedby')).toBe(
      screen.getByText('The new name shows on every page.').id,
    );
  });

  it.each(['en', 'ar'])('keeps Tab inside in both directions (%s) and gives focus back on Escape', async (language) => {
    set_language(language);
    render(DialogFixture);
    const { user, trigger, dialog } = await open_by_keyboard('{Enter}');
    const seen = new Set<Element | null>();
    for (let i = 0; i < 6; i++) {
      await user.tab();
      seen.add(document.activeElement);
      expect(dialog.contains(document.activeElement)).toBe(true);
    }
    for (let i = 0; i < 6; i++) {
      await user.tab({ shift: true });
      expect(dialog.contains(document.activeElement)).toBe(true);
    }
    // The name field, Cancel and the corner close button take turns.
    expect(seen.size).toBe(3);
    await user.keyboard('{Escape}');
    await expect_closed();
    expect(document.activeElement).toBe(trigger);
  });

  it.each([
    ['en', 'Close'],
    ['ar', ar['common.close']],
  ])('labels its close button in the language of the interface (%s)', async (language, name) => {
    set_language(language);
    render(DialogFixture);
    const { user, trigger } = await open_by_keyboard('{Enter}');
    const close = screen.getByRole('button', { name });
    close.focus();
    await user.keyboard('{Enter}');
    await expect_closed();
    expect(document.activeElement).toBe(trigger);
  });

  it('leaves the close button out when asked', async () => {
    render(DialogFixture, { showCloseButton: false });
    const { dialog } = await open_by_keyboard('{Enter}');
    expect(screen.queryByRole('button', { name: 'Close' })).toBeNull();
    expect(dialog.querySelectorAll('button')).toHaveLength(1);
  });
});
