// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import Textarea from './Textarea.svelte';

afterEach(cleanup);

describe('Textarea', () => {
  it('shows its value and takes typed lines', async () => {
    const oninput = vi.fn();
    render(Textarea, { value: 'First', 'aria-label': 'Note', oninput });
    const field = screen.getByRole('textbox', { name: 'Note' }) as HTMLTextAreaElement;
    expect(field.value).toBe('First');
    const user = userEvent.setup();
    await user.click(field);
    await user.keyboard('{End}{Enter}Second');
    expect(field.value).toBe('First\nSecond');
    expect(oninput).toHaveBeenCalled();
  });
});
