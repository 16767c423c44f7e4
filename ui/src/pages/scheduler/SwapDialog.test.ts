// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { cleanup, render, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { finish_animations_at_once, install_browser_stubs } from '../../lib/components/testing';
import { set_language, translate } from '../../lib/i18n';
import { dismiss_toast, toasts } from '../../lib/shell/toasts.svelte';

install_browser_stubs();
const { default: SwapDialog } = await import('./SwapDialog.svelte');

beforeAll(() => finish_animations_at_once());
afterEach(() => {
  cleanup();
  for (const toast of [...toasts]) dismiss_toast(toast.id);
  set_language('en');
});

const candidates = [
  { uid: 2, name: 'Basem Fahmy', shift: 'Evening' },
  { uid: 3, name: 'Carima Adel', shift: 'Night' },
];

describe('the swap dialog by keyboard', () => {
  it.each(['en', 'ar'] as const)('warns without a choice, then swaps with the one found (%s)', async (language) => {
    set_language(language);
    const onswap = vi.fn();
    render(SwapDialog, { open: true, employee_name: 'Amal', date: '2025-03-03', candidates, onclose: vi.fn(), onswap });
    const user = userEvent.setup();
    const search = await waitFor(() => {
      const found = document.querySelector<HTMLInputElement>('input[name=swap-search]');
      if (!found) throw new Error('no search');
      return found;
    });
    search.focus();
    await user.keyboard('{Enter}');
    expect(toasts.map((toast) => [toast.message, toast.type])).toEqual([[translate('scheduler.dialog.swap_required'), 'warning']]);
    expect(onswap).not.toHaveBeenCalled();

    await user.keyboard('night');
    expect([...document.querySelectorAll('input[name=swap-with]')].map((radio) => (radio as HTMLInputElement).value)).toEqual(['3']);
    await user.tab();
    await user.keyboard(' ');
    await user.keyboard('{Enter}');
    expect(onswap).toHaveBeenCalledWith(3);
  });
});
