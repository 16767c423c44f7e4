// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { set_language } from '../../i18n';
import TabsFixture from './Tabs.fixture.svelte';

afterEach(() => {
  cleanup();
  set_language('en');
});

const bound = () => screen.getByTestId('bound').textContent;
const selected = () =>
  screen
    .getAllByRole('tab')
    .filter((tab) => tab.getAttribute('aria-selected') === 'true')
    .map((tab) => tab.textContent?.trim());

async function focus_tab(name: string) {
  const user = userEvent.setup();
  screen.getByRole('tab', { name }).focus();
  return user;
}

describe('Tabs', () => {
  it('shows the chosen panel and keeps the others built but hidden', async () => {
    render(TabsFixture, { initial: 'one' });
    expect(screen.getByRole('tablist', { name: 'Sections' }).getAttribute('aria-orientation')).toBe('horizontal');
    const field = screen.getByRole('textbox', { name: 'First field' });
    await userEvent.setup().type(field, 'kept');
    await userEvent.setup().click(screen.getByRole('tab', { name: 'Three' }));
    expect(bound()).toBe('three');
    expect(selected()).toEqual(['Three']);
    expect(screen.getByText('Third panel').hidden).toBe(false);
    expect(field.closest('[role=tabpanel]')?.hasAttribute('hidden')).toBe(true);
    await userEvent.setup().click(screen.getByRole('tab', { name: 'One' }));
    expect((screen.getByRole('textbox', { name: 'First field' }) as HTMLInputElement).value).toBe('kept');
  });

  it.each([
    ['horizontal', 'en', 'one', '{ArrowRight}', 'two'],
    ['horizontal', 'en', 'one', '{ArrowLeft}', 'three'],
    ['horizontal', 'en', 'three', '{ArrowRight}', 'one'],
    ['horizontal', 'ar', 'one', '{ArrowLeft}', 'two'],
    ['horizontal', 'ar', 'one', '{ArrowRight}', 'three'],
    ['horizontal', 'en', 'one', '{ArrowDown}', 'one'],
    ['vertical', 'en', 'one', '{ArrowDown}', 'two'],
    ['vertical', 'en', 'one', '{ArrowUp}', 'three'],
    ['vertical', 'ar', 'two', '{ArrowDown}', 'three'],
    ['vertical', 'en', 'one', '{ArrowRight}', 'one'],
    ['vertical', 'en', 'two', '{End}', 'three'],
    ['horizontal', 'ar', 'three', '{Home}', 'one'],
  ] as const)('%s in %s, from %s, %s selects and focuses %s', async (orientation, language, from, key, expected) => {
    set_language(language);
    render(TabsFixture, { initial: from, orientation });
    const user = await focus_tab(from[0].toUpperCase() + from.slice(1));
    await user.keyboard(key);
    expect(bound()).toBe(expected);
    expect(selected()).toHaveLength(1);
    expect(document.activeElement?.getAttribute('aria-selected')).toBe('true');
    expect(document.activeElement?.textContent?.trim().toLowerCase()).toBe(expected);
  });

  it('reaches only the selected tab with Tab, then the panel', async () => {
    render(TabsFixture, { initial: 'two' });
    const user = userEvent.setup();
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole('tab', { name: 'Two' }));
    await user.tab();
    expect(document.activeElement?.getAttribute('role')).toBe('tabpanel');
  });
});
