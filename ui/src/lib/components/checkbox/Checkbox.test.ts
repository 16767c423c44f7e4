// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import Checkbox from './Checkbox.svelte';

afterEach(cleanup);

const mark = (box: HTMLElement) => box.querySelector('[data-checkbox-mark]')?.getAttribute('data-checkbox-mark') ?? null;

describe('Checkbox', () => {
  it('toggles with Space and reports the new state', async () => {
    const onCheckedChange = vi.fn();
    render(Checkbox, { 'aria-label': 'Paid', onCheckedChange });
    const box = screen.getByRole('checkbox', { name: 'Paid' });
    expect(box.getAttribute('aria-checked')).toBe('false');
    expect(mark(box)).toBeNull();
    const user = userEvent.setup();
    await user.tab();
    expect(document.activeElement).toBe(box);
    await user.keyboard(' ');
    expect(box.getAttribute('aria-checked')).toBe('true');
    expect(mark(box)).toBe('checked');
    expect(onCheckedChange).toHaveBeenLastCalledWith(true);
    await user.keyboard(' ');
    expect(box.getAttribute('aria-checked')).toBe('false');
    expect(onCheckedChange).toHaveBeenLastCalledWith(false);
  });

  it('announces the indeterminate state as mixed and shows a dash', () => {
    render(Checkbox, { 'aria-label': 'All rows', indeterminate: true, checked: false });
    const box = screen.getByRole('checkbox', { name: 'All rows' });
    expect(box.getAttribute('aria-checked')).toBe('mixed');
    expect(mark(box)).toBe('indeterminate');
  });

  it('leaves the mixed state for checked when clicked', async () => {
    render(Checkbox, { 'aria-label': 'All rows', indeterminate: true });
    const box = screen.getByRole('checkbox');
    await userEvent.setup().click(box);
    expect(box.getAttribute('aria-checked')).toBe('true');
    expect(mark(box)).toBe('checked');
  });

  it('cannot be toggled while disabled', async () => {
    render(Checkbox, { 'aria-label': 'Paid', disabled: true });
    const box = screen.getByRole('checkbox');
    await userEvent.setup().click(box);
    expect(box.getAttribute('aria-checked')).toBe('false');
  });
});
