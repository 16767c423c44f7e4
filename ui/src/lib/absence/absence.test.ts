import { beforeEach, describe, expect, it, vi } from 'vitest';
import { set_language } from '../i18n';
import { absence_description, absence_presets, submit_absence, type AbsenceBackend, type AbsenceContext } from './absence';

type Call = [string, ...unknown[]];

function fake_backend(options: { absence_error?: unknown; recalc_error?: unknown; warning?: string } = {}) {
  const calls: Call[] = [];
  const backend: AbsenceBackend = {
    record_absence: vi.fn(async (input) => {
      calls.push(['record_absence', input]);
      if (options.absence_error !== undefined) throw options.absence_error;
      return { id: 1 };
    }),
    recalculate: vi.fn(async (request) => {
      calls.push(['punchtally', request]);
      if (options.recalc_error !== undefined) throw options.recalc_error;
      return { finalized_periods_warning: options.warning ?? null };
    }),
    notify: vi.fn((message, kind, duration) => calls.push(['toast', message, kind, duration])),
  };
  return { backend, calls };
}

const staff: AbsenceContext['employees'] = [
  { uid: 4, name: 'Hana', user_id: '104' },
  { uid: 5, name: 'Omar' },
];

beforeEach(() => set_language('en'));

describe('absence form', () => {
  it.each([
    ['no date', 7, '', 'End date must be on or after start date'],
    ['no employee', 0, '2026-03-02', 'Select an employee before recording the absence.'],
  ])('%s gives the inline text and sends nothing', async (_, uid, date, text) => {
    const { backend, calls } = fake_backend();
    const form = absence_presets(uid, date);
    form.error = 'old';
    expect(await submit_absence(form, { uid, employees: staff }, backend)).toBe(false);
    expect(form.error).toBe(text);
    expect(calls).toEqual([]);
  });

  it('records the day for the uid, trims the reason and recalculates the given user_id', async () => {
    const { backend, calls } = fake_backend();
    const form = absence_presets(7, '2026-03-02');
    form.reason = '  flu \n';
    const context = { uid: 7, user_id: '17', name: 'Sami', employees: staff };
    expect(await submit_absence(form, context, backend)).toBe(true);
    expect(calls).toEqual([
      ['record_absence', {
        user_id: 7, start_date: '2026-03-02', end_date: '2026-03-02', leave_type: 'sick',
        pay_treatment: 'paid', attendance_treatment: 'excused', reason: 'flu',
      }],
      ['punchtally', { fromDate: '2026-03-02', toDate: '2026-03-02', userId: '17', dryRun: false, skipFinalizedPeriods: true }],
      ['toast', 'Absence recorded', 'success', undefined],
    ]);
    expect(form.saving).toBe(false);
  });

  it.each([
    ['the picked employee\'s user_id', '4', '104'],
    ['every employee when the picked one has none', '5', null],
    ['every employee when the picked one is not listed', '9', null],
  ])('without a given user_id recalculates %s', async (_, employee, user_id) => {
    const { backend, calls } = fake_backend();
    const form = absence_presets(0, '2026-03-02');
    form.employee = employee;
    form.unpaid = true;
    form.leave_type = 'other';
    await submit_absence(form, { uid: 0, employees: staff }, backend);
    expect(calls[0][1]).toMatchObject({ user_id: Number(employee), pay_treatment: 'unpaid', leave_type: 'other' });
    expect(calls[1][1]).toMatchObject({ userId: user_id });
  });

  it('toasts success, then the finalized warning, then the recalculation error, and still closes', async () => {
    const { backend, calls } = fake_backend({ warning: 'periods kept', recalc_error: 'engine stopped' });
    // The warning only comes with a result, the error only with a failure:
    // check each alongside the success toast.
    const form = absence_presets(7, '2026-03-02');
    expect(await submit_absence(form, { uid: 7, employees: staff }, backend)).toBe(true);
    expect(calls.filter((call) => call[0] === 'toast')).toEqual([
      ['toast', 'Absence recorded', 'success', undefined],
      ['toast', 'engine stopped', 'error', 8000],
    ]);
    const warned = fake_backend({ warning: 'periods kept' });
    await submit_absence(absence_presets(7, '2026-03-02'), { uid: 7, employees: staff }, warned.backend);
    expect(warned.calls.filter((call) => call[0] === 'toast')).toEqual([
      ['toast', 'Absence recorded', 'success', undefined],
      ['toast', 'The absence was saved, but finalized payroll periods were left unchanged. Reopen the period before recalculating.', 'warning', 8000],
    ]);
    expect(form.saving).toBe(false);
  });

  it('keeps the dialog open with the refusal inline and no recalculation; reopening shows the presets', async () => {
    const refusal = { type: 'Validation', message: 'Attendance records already exist for these dates; review the worked time first' };
    const { backend, calls } = fake_backend({ absence_error: refusal });
    const form = absence_presets(7, '2026-03-02');
    form.reason = 'typed';
    expect(await submit_absence(form, { uid: 7, employees: staff }, backend)).toBe(false);
    expect(form.error).toBe('Attendance records already exist for these dates; review the worked time first');
    expect(form.saving).toBe(false);
    expect(calls.map((call) => call[0])).toEqual(['record_absence']);
    expect(absence_presets(7, '2026-03-02')).toEqual({
      employee: '7', date: '2026-03-02', leave_type: 'sick', reason: '', unpaid: false, error: '', saving: false,
    });
  });

  it('describes the given name, else the picked one, else asks for a choice', () => {
    const form = absence_presets(0, '2026-03-02');
    expect(absence_description(form, { uid: 0, employees: staff })).toBe('Choose the employee who was away.');
    form.employee = '4';
    expect(absence_description(form, { uid: 0, employees: staff })).toBe('Record time away for Hana.');
    expect(absence_description(form, { uid: 4, name: 'Sami', employees: staff })).toBe('Record time away for Sami.');
  });
});
