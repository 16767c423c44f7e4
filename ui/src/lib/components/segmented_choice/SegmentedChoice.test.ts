// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { set_language } from '../../i18n';
import SegmentedChoiceFixture from './SegmentedChoice.fixture.svelte';

afterEach(() => {
  cleanup();
  set_language('en');
});

const checked_labels = () =>
  screen
    .getAllByRole('radio')
    .filter((option) => option.getAttribute('aria-checked') === 'true')
    .map((option) => option.textContent?.trim());
const bound = () => screen.getByTestId('bound').textContent;

describe('SegmentedChoice', () => {
  it('shows one option per entry, in order, with the current one checked', () => {
    render(SegmentedChoiceFixture, { initial: 'calendar' });
    const group = screen.getByRole('radiogroup', { name: 'View' });
    const options = screen.getAllByRole('radio');
    expect(options.map((option) => option.textContent?.trim())).toEqual(['List', 'Calendar', 'Hours']);
    expect(options.every((option) => group.contains(option) && option.querySelector('svg'))).toBe(true);
    expect(checked_labels()).toEqual(['Calendar']);
  });

  it('checks nothing while the value matches no option', () => {
    render(SegmentedChoiceFixture, { initial: 'weekly' });
    expect(checked_labels()).toEqual([]);
  });

  it('sets the value on a click', async () => {
    render(SegmentedChoiceFixture);
    await userEvent.setup().click(screen.getByRole('radio', { name: 'Hours' }));
    expect(bound()).toBe('hours');
    expect(checked_labels()).toEqual(['Hours']);
  });

  it.each([
    ['en', '{ArrowRight}', 'calendar'],
    ['en', '{ArrowLeft}', 'hours'],
    ['ar', '{ArrowLeft}', 'calendar'],
    ['ar', '{ArrowRight}', 'hours'],
  ])('in %s, %s from the first option chooses %s', async (language, key, expected) => {
    set_language(language);
    render(SegmentedChoiceFixture);
    const user = userEvent.setup();
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole('radio', { name: 'List' }));
    await user.keyboard(key);
    expect(bound()).toBe(expected);
    expect(checked_labels()).toHaveLength(1);
    expect(document.activeElement?.getAttribute('aria-checked')).toBe('true');
  });

  it('reaches only the chosen option with Tab', async () => {
    render(SegmentedChoiceFixture, { initial: 'hours' });
    const user = userEvent.setup();
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole('radio', { name: 'Hours' }));
    await user.tab();
    expect(screen.getByRole('radiogroup').contains(document.activeElement)).toBe(false);
  });
});
