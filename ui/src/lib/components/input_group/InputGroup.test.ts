// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import InputGroupFixture from './InputGroup.fixture.svelte';

afterEach(cleanup);

describe('InputGroup', () => {
  it.each([
    ['a text input', false, 'Badge number'],
    ['a text area', true, 'Note'],
  ])('binds the value of %s and groups it with its add-ons', async (_case, multiline, name) => {
    render(InputGroupFixture, { multiline });
    expect(screen.getByRole('group', { name: 'Search field' })).toBeTruthy();
    const field = screen.getByRole('textbox', { name });
    const user = userEvent.setup();
    await user.click(field);
    await user.keyboard('1042');
    expect(screen.getByTestId('bound').textContent).toBe('1042');
  });

  it('puts the caret in the field when a text add-on is clicked', async () => {
    render(InputGroupFixture);
    await userEvent.setup().click(screen.getByText('No.'));
    expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'Badge number' }));
  });

  it('leaves a button add-on its own click and focus', async () => {
    const onclear = vi.fn();
    render(InputGroupFixture, { onclear });
    const user = userEvent.setup();
    await user.click(screen.getByRole('textbox'));
    await user.keyboard('77');
    await user.tab();
    const clear = screen.getByRole('button', { name: 'Clear' });
    expect(document.activeElement).toBe(clear);
    await user.keyboard('{Enter}');
    expect(onclear).toHaveBeenCalledOnce();
    expect(screen.getByTestId('bound').textContent).toBe('');
    expect(document.activeElement).toBe(clear);
  });
});
