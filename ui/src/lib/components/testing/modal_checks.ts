// Keyboard checks shared by the tests of every modal surface (dialog, sheet):
// open from a trigger, Tab kept inside, closed and unmounted.
import { expect } from 'vitest';
import { screen, waitFor } from '@testing-library/svelte';
import userEvent, { type UserEvent } from '@testing-library/user-event';

export async function open_modal_by_keyboard(trigger_name: string, key: string) {
  const user = userEvent.setup();
  const trigger = screen.getByRole('button', { name: trigger_name });
  trigger.focus();
  await user.keyboard(key);
  const modal = await screen.findByRole('dialog');
  // The kit moves the focus in once the content has mounted, a frame later.
  await waitFor(() => expect(modal.contains(document.activeElement)).toBe(true));
  return { user, trigger, modal };
}

// Tabs forwards and backwards past the end; returns how many different
// places took the focus, all of which must lie inside the modal.
export async function tab_stops_inside(user: UserEvent, modal: HTMLElement, presses = 6): Promise<number> {
  const seen = new Set<Element | null>();
  for (const shift of [false, true]) {
    for (let i = 0; i < presses; i++) {
      await user.tab({ shift });
      seen.add(document.activeElement);
      expect(modal.contains(document.activeElement)).toBe(true);
    }
  }
  return seen.size;
}

// The kit unmounts a closed modal on the next animation frame, once any
// closing transition has run.
export async function expect_modal_closed() {
  await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
}
