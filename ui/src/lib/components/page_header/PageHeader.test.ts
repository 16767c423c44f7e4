// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { createRawSnippet } from 'svelte';
import { render, screen } from '@testing-library/svelte';
import PageHeader from './PageHeader.svelte';

const snippet = (html: string) => createRawSnippet(() => ({ render: () => html }));

describe('PageHeader', () => {
  it('shows only the title when nothing else is given', () => {
    const { container } = render(PageHeader, { title: 'Employees' });
    expect(screen.getByRole('heading', { level: 1, name: 'Employees' })).toBeTruthy();
    expect(container.querySelector('p')).toBeNull();
    expect(screen.queryByRole('button')).toBeNull();
    expect(container.querySelector('header')?.textContent?.trim()).toBe('Employees');
  });

  it('shows the description, detail and actions it is given', () => {
    render(PageHeader, {
      title: 'Employees',
      description: '42 people on the payroll',
      detail: snippet('<span>Last sync 09:14</span>'),
      actions: snippet('<button type="button">Add employee</button>'),
    });
    expect(screen.getByText('42 people on the payroll').tagName).toBe('P');
    expect(screen.getByText('Last sync 09:14')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Add employee' })).toBeTruthy();
  });

  it('shows a title with markup in it as plain text', () => {
    render(PageHeader, { title: '<b>Ahmed</b>', description: '<i>x</i>' });
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('<b>Ahmed</b>');
    expect(screen.getByText('<i>x</i>')).toBeTruthy();
  });
});
