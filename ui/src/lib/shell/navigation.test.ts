import { describe, expect, it } from 'vitest';
import { install_page_table, navigation, page_table_from_modules, switch_page, when_first_chosen, type PageComponent, type PageModule } from './navigation.svelte';

const component = (() => undefined) as unknown as PageComponent;
const module = (): PageModule => ({ default: component });

describe('page table from the build', () => {
  it('keeps the seven ids in sidebar order and nothing else', async () => {
    const table = page_table_from_modules(
      { '../pages/dashboard/Page.svelte': module() },
      {
        '../pages/settings/Page.svelte': async () => module(),
        '../pages/users/Page.svelte': async () => module(),
        '../pages/reports/Page.svelte': async () => module(),
        '../pages/users/Other.svelte': async () => module(),
      },
    );
    expect(table.map((page) => [page.id, page.component ? 'shipped' : 'chunk'])).toEqual([
      ['dashboard', 'shipped'],
      ['users', 'chunk'],
      ['settings', 'chunk'],
    ]);
    await expect(table[1].load!()).resolves.toBe(component);
  });
});

describe('work a page starts when first chosen', () => {
  it('runs before the page becomes current, on the first choice only', () => {
    install_page_table([
      { id: 'dashboard', component },
      { id: 'attendance', component },
    ]);
    const seen: Array<string | null> = [];
    when_first_chosen('attendance', () => seen.push(navigation.current));
    switch_page('attendance');
    expect(seen).toEqual(['dashboard']);
    expect(navigation.current).toBe('attendance');
    switch_page('dashboard');
    switch_page('attendance');
    expect(seen).toEqual(['dashboard']);
  });
});
