// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import Switch from './Switch.svelte';

afterEach(cleanup);

describe('Switch', () => {
  it('toggles by click and by Space and Enter, reporting the new state', async () => {
    const onCheckedChange = vi.fn();
    render(Switch, { 'aria-label': 'Fixed schedule', onCheckedChange });
    const toggle = screen.getByRole('switch', { name: 'Fixed schedule' });
    const user = userEvent.setup();
    await user.click(toggle);
    expect(toggle.getAttribute('aria-checked')).toBe('true');
    expect(onCheckedChange).toHaveBeenLastCalledWith(true);
    await user.keyboard(' ');
    expect(toggle.getAttribute('aria-checked')).toBe('false');
    await user.keyboard('{Enter}');
    expect(toggle.getAttribute('aria-checked')).toBe('true');
  });

  it('stays put while disabled', async () => {
    render(Switch, { 'aria-label': 'Fixed schedule', disabled: true });
    const toggle = screen.getByRole('switch');
    await userEvent.setup().click(toggle);
    expect(toggle.getAttribute('aria-checked')).toBe('false');
  });
});
