// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { createRawSnippet } from 'svelte';
import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import Button from './Button.svelte';

const label = (text: string) => createRawSnippet(() => ({ render: () => `<span>${text}</span>` }));

describe('Button', () => {
  it('is a button that Enter and Space activate', async () => {
    const onclick = vi.fn();
    render(Button, { children: label('Save'), onclick });
    const button = screen.getByRole('button', { name: 'Save' });
    expect(button.getAttribute('type')).toBe('button');
    const user = userEvent.setup();
    await user.tab();
    expect(document.activeElement).toBe(button);
    await user.keyboard('{Enter}');
    await user.keyboard(' ');
    expect(onclick).toHaveBeenCalledTimes(2);
  });

  it('renders as a link when given an address', () => {
    render(Button, { children: label('Download'), href: '/dl', variant: 'link' });
    const link = screen.getByRole('link', { name: 'Download' });
    expect(link.getAttribute('href')).toBe('/dl');
    expect(link.hasAttribute('aria-disabled')).toBe(false);
  });

  it('drops the address of a disabled link and leaves the tab order', async () => {
    render(Button, { children: label('Download'), href: '/dl', disabled: true });
    const link = screen.getByRole('link', { name: 'Download' });
    expect(link.hasAttribute('href')).toBe(false);
    expect(link.getAttribute('aria-disabled')).toBe('true');
    await userEvent.setup().tab();
    expect(document.activeElement).not.toBe(link);
  });

  it('lets a caller class override the variant', () => {
    render(Button, { children: label('Go'), size: 'sm', class: 'h-12' });
    const classes = screen.getByRole('button').className.split(' ');
    expect(classes).toContain('h-12');
    expect(classes).not.toContain('h-8');
  });
});
