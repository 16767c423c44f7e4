// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { createRawSnippet } from 'svelte';
import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import Badge from './Badge.svelte';

const label = (text: string) => createRawSnippet(() => ({ render: () => `<span>${text}</span>` }));

describe('Badge', () => {
  it('is a plain, unfocusable text span without an address', async () => {
    const { container } = render(Badge, { children: label('3 pending'), variant: 'warning-soft' });
    expect(screen.queryByRole('link')).toBeNull();
    const badge = container.querySelector('span');
    expect(badge?.textContent).toBe('3 pending');
    await userEvent.setup().tab();
    expect(document.activeElement).toBe(document.body);
  });

  it('is a link reachable by keyboard when given an address', async () => {
    render(Badge, { children: label('Anomalies'), href: '#anomalies', variant: 'link' });
    const link = screen.getByRole('link', { name: 'Anomalies' });
    expect(link.getAttribute('href')).toBe('#anomalies');
    await userEvent.setup().tab();
    expect(document.activeElement).toBe(link);
  });
});
