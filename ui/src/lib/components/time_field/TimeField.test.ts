// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { install_browser_stubs } from '../testing';
import { set_language, translate } from '../../i18n';

install_browser_stubs();
const { default: TimeField } = await import('./TimeField.svelte');

afterEach(() => {
  cleanup();
  set_language('en');
});

const boxes = () => ({
  hour: document.querySelector<HTMLInputElement>('[data-time-hour]')!,
  minute: document.querySelector<HTMLInputElement>('[data-time-minute]')!,
  period: document.querySelector<HTMLSelectElement>('[data-time-period]'),
});

describe('the time field', () => {
  it.each(['en', 'ar'] as const)('moves on after the second hour digit and reports 24-hour times (%s)', async (language) => {
    set_language(language);
    const onchange = vi.fn();
    render(TimeField, { label: 'Check-in', value: '', format: '24h', onchange });
    const user = userEvent.setup();
    boxes().hour.focus();
    await user.keyboard('٠8x');
    expect(boxes().hour.value).toBe('08');
    expect(document.activeElement).toBe(boxes().minute);
    await user.keyboard('05');
    expect(onchange).toHaveBeenLastCalledWith('08:05');
    await user.tab();
    expect(boxes().period).toBeNull();
  });

  it.each([
    ['en', 'AM', 'PM', '9:05 PM'],
    ['ar', 'ص', 'م', '9:05 م'],
  ] as const)('offers the period in the interface language and reports the 12-hour text (%s)', async (language, morning, evening, reported) => {
    set_language(language);
    const onchange = vi.fn();
    render(TimeField, { label: 'Check-out', value: '', format: '12h', onchange });
    const user = userEvent.setup();
    expect([...boxes().period!.options].map((option) => option.text)).toEqual(['—', morning, evening]);
    boxes().hour.focus();
    await user.keyboard('9');
    await user.tab();
    await user.keyboard('05');
    // Without its period a 12-hour time does not read: the raw text goes out.
    expect(onchange).toHaveBeenLastCalledWith('9:05');
    await user.tab();
    await user.selectOptions(boxes().period!, evening);
    expect(onchange).toHaveBeenLastCalledWith(reported);
  });

  it('reads an outside value in either format and empties on nonsense', async () => {
    const onchange = vi.fn();
    const view = render(TimeField, { label: 'Check-out', value: '21:05', format: '12h', onchange });
    await waitFor(() => expect(boxes().hour.value).toBe('9'));
    expect(boxes().minute.value).toBe('05');
    expect(boxes().period!.value).toBe('PM');
    await view.rerender({ label: 'Check-out', value: 'late', format: '12h', onchange });
    await waitFor(() => expect(boxes().hour.value).toBe(''));
    expect(boxes().minute.value).toBe('');
  });

  it('as a stored field reports "HH:MM", or nothing while the boxes do not read, and follows the format', async () => {
    const onchange = vi.fn();
    const view = render(TimeField, { label: 'Shop opens', value: '21:30', format: '12h', onchange, reports: 'stored', id: 'opens' });
    await waitFor(() => expect(boxes().hour.value).toBe('9'));
    expect(boxes().hour.id).toBe('opens');
    const user = userEvent.setup();
    await user.selectOptions(boxes().period!, 'AM');
    expect(onchange).toHaveBeenLastCalledWith('09:30');
    await user.clear(boxes().minute);
    expect(onchange).toHaveBeenLastCalledWith('');
    await view.rerender({ label: 'Shop opens', value: '09:30', format: '24h', onchange, reports: 'stored', id: 'opens' });
    await waitFor(() => expect(boxes().hour.value).toBe('09'));
    expect(boxes().minute.value).toBe('30');
    expect(boxes().period).toBeNull();
  });

  it('speaks each box by the field and its part, in both languages', () => {
    set_language('ar');
    render(TimeField, { label: 'يفتح المحل', value: '08:00', format: '12h', onchange: vi.fn() });
    expect(boxes().hour.getAttribute('aria-label')).toBe(translate('common.time.hour', { field: 'يفتح المحل' }));
    expect(boxes().period!.getAttribute('aria-label')).toBe(translate('common.time.period', { field: 'يفتح المحل' }));
    // The digits keep their order; the period follows them in the reader's
    // direction, so it is not inside the left-to-right part.
    expect(boxes().hour.closest('[dir="ltr"]')?.contains(boxes().minute)).toBe(true);
    expect(boxes().hour.closest('[dir="ltr"]')?.contains(boxes().period!)).toBe(false);
  });
});
