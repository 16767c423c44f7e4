// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render, screen } from '@testing-library/svelte';
import { createRawSnippet } from 'svelte';
import EmptyStateBlock from './EmptyStateBlock.svelte';

afterEach(cleanup);

const action = createRawSnippet(() => ({ render: () => '<button type="button">Add</button>' }));

describe('EmptyStateBlock', () => {
  it('shows title, description and the action area with the chosen picture and tone', () => {
    const { container } = render(EmptyStateBlock, {
      icon: 'users',
      tone: 'muted',
      title: 'No Users',
      description: 'Add your first employee.',
      action,
    });
    const block = container.querySelector('[data-empty-state]')!;
    expect(block.getAttribute('data-empty-state')).toBe('users');
    expect(block.getAttribute('data-tone')).toBe('muted');
    expect(screen.getByText('No Users')).toBeTruthy();
    expect(screen.getByText('Add your first employee.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Add' })).toBeTruthy();
  });

  it('takes the chart picture and primary tone by default, and shows text as text', () => {
    const { container } = render(EmptyStateBlock, { title: '<b>none</b>' });
    const block = container.querySelector('[data-empty-state]')!;
    expect(block.getAttribute('data-empty-state')).toBe('chart');
    expect(block.getAttribute('data-tone')).toBe('primary');
    expect(screen.getByText('<b>none</b>')).toBeTruthy();
    expect(block.querySelector('b')).toBeNull();
  });
});
