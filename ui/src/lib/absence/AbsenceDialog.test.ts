// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { finish_animations_at_once, install_browser_stubs } from '../components/testing';
import { isolated, set_language, translate } from '../i18n';
import type { AbsenceBackend } from './absence';

install_browser_stubs();
const { default: AbsenceDialog } = await import('./AbsenceDialog.svelte');

beforeAll(() => finish_animations_at_once());
afterEach(() => {
  cleanup();
  set_language('en');
});

function backend(): AbsenceBackend & { record_absence: ReturnType<typeof vi.fn>; recalculate: ReturnType<typeof vi.fn> } {
  return {
    record_absence: vi.fn(async () => ({ id: 1 })),
    recalculate: vi.fn(async () => ({})),
    notify: vi.fn(),
  };
}

const staff = [
  { uid: 4, name: 'Hana', user_id: '104' },
  { uid: 5, name: 'Omar', user_id: '105' },
];

const find = (selector: string) =>
  waitFor(() => {
    const found = document.querySelector<HTMLElement>(selector);
    if (!found) throw new Error(`no ${selector}`);
    return found;
  });

describe('the absence dialog', () => {
  it.each(['en', 'ar'] as const)('is filled and saved by keyboard alone (%s)', async (language) => {
    set_language(language);
    const fake = backend();
    const onsuccess = vi.fn();
    const onopenchange = vi.fn();
    render(AbsenceDialog, { open: true, uid: 7, user_id: '17', name: 'Sami', date: '2026-03-02', onsuccess, onopenchange, backend: fake });
    const user = userEvent.setup();
    await find('[data-absence-dialog]');
    expect(screen.getByText(translate('attendance.absence.description', { name: isolated('Sami') }))).toBeTruthy();
    // The employee is given: no picker.
    expect(screen.queryByLabelText(translate('attendance.absence.employee'))).toBeNull();
    const reason = screen.getByPlaceholderText(translate('attendance.absence.reason_placeholder'));
    reason.focus();
    await user.keyboard(' flu ');
    await user.tab();
    expect((document.activeElement as HTMLInputElement).value).toBe('excused');
    await user.keyboard('{ArrowDown}');
    expect((document.activeElement as HTMLInputElement).value).toBe('unpaid');
    expect(document.querySelector('[data-absence-preview]')?.textContent?.trim()).toBe(translate('attendance.absence.preview_unpaid'));
    await user.keyboard('{Enter}');
    await waitFor(() => expect(onopenchange).toHaveBeenCalledWith(false));
    expect(fake.record_absence).toHaveBeenCalledWith(expect.objectContaining({ user_id: 7, reason: 'flu', pay_treatment: 'unpaid', leave_type: 'sick' }));
    expect(fake.recalculate).toHaveBeenCalledWith(expect.objectContaining({ userId: '17', fromDate: '2026-03-02' }));
    expect(onsuccess).toHaveBeenCalledOnce();
  });

  it.each([
    [
      'en',
      'Paid day',
      'The day is excused and paid as usual; hourly staff are paid 8 hours.',
      'This day is paid: a monthly salary stays whole, and hourly staff are paid 8 hours.',
    ],
    [
      'ar',
      'يوم مدفوع الأجر',
      'اليوم معذور ويُدفع أجره كالمعتاد، ويُدفع للعاملين بالساعة أجر 8 ساعات.',
      'هذا اليوم مدفوع الأجر: يبقى الراتب الشهري كاملًا، ويُدفع للعاملين بالساعة أجر 8 ساعات.',
    ],
  ] as const)('offers the paid day first, says what it pays and stores it as paid (%s)', async (language, label, hint, preview) => {
    set_language(language);
    const fake = backend();
    const onopenchange = vi.fn();
    render(AbsenceDialog, { open: true, uid: 7, user_id: '17', name: 'Sami', date: '2026-03-02', onopenchange, backend: fake });
    const dialog = await find('[data-absence-dialog]');
    const paid = dialog.querySelector<HTMLInputElement>('input[name=treatment][value=excused]');
    expect(paid?.checked).toBe(true);
    expect(paid?.closest('label')?.textContent?.replace(/\s+/g, ' ').trim()).toBe(`${label} ${hint}`);
    expect(document.querySelector('[data-absence-preview]')?.textContent?.trim()).toBe(preview);
    (await find('[data-save-absence]')).click();
    await waitFor(() => expect(onopenchange).toHaveBeenCalledWith(false));
    expect(fake.record_absence).toHaveBeenCalledWith(expect.objectContaining({ pay_treatment: 'paid' }));
  });

  it('offers the picker without a uid and refuses to save until an employee is chosen', async () => {
    const fake = backend();
    const onopenchange = vi.fn();
    render(AbsenceDialog, { open: true, uid: 0, employees: staff, date: '2026-03-02', onopenchange, backend: fake });
    await find('[data-absence-dialog]');
    expect(document.querySelector('[data-absence-description]')?.textContent).toBe(translate('attendance.absence.select_employee'));
    (await find('[data-save-absence]')).click();
    expect((await find('[data-absence-error]')).textContent).toBe(translate('attendance.absence.employee_required'));
    expect(fake.record_absence).not.toHaveBeenCalled();
    expect(onopenchange).not.toHaveBeenCalled();
  });
});
