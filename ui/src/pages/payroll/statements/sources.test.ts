// The sources the two buttons prepare and when each button may be pressed.
import { describe, expect, it } from 'vitest';
import type { PayrollAdjustment, PayrollComputation, PayrollEntry, PayrollIssue, PayrollPeriodDetail } from '../../../lib/commands';
import { period_request, period_statements_enabled, preview_request, preview_statements_enabled } from './sources';

const entry = { user_id: 1 } as PayrollEntry;
const adjustment: PayrollAdjustment = { id: 0, period_id: 0, user_id: 1, label: 'Bonus', kind: 'earning', calc_mode: 'fixed', amount_cents: 500, rate_bp: 0 };

function preview(entries: PayrollEntry[], issues: PayrollIssue[] = []): PayrollComputation {
  return {
    period_start: '2026-11-01',
    period_end: '2026-11-30',
    period_name: '',
    currency: 'EGP',
    attendance_records: 0,
    entries,
    issues,
    totals: { employees: entries.length, gross_cents: 0, deductions_cents: 0, net_cents: 0 },
  };
}

const issue = (code: string): PayrollIssue => ({ code, user_id: 1, message: code });

describe('the run view button', () => {
  it.each<[string, PayrollComputation, boolean, boolean]>([
    ['a clean preview', preview([entry]), false, true],
    ['only warnings', preview([entry], [issue('missing_rate'), issue('deduction_clamped')]), false, true],
    ['a blocking issue', preview([entry], [issue('open_session')]), false, false],
    ['no entries', preview([]), false, false],
    ['a period being generated', preview([entry]), true, false],
  ])('%s: enabled %s', (_what, computation, generating, expected) => {
    expect(preview_statements_enabled(computation, generating)).toBe(expected);
  });

  it('sends copies of the adjustments and the selection, so later edits do not reach the source', () => {
    const adjustments = [adjustment];
    const selection = [1, 3];
    const request = preview_request(preview([entry]), adjustments, selection);
    expect(request).toEqual({
      source: { kind: 'preview', start_date: '2026-11-01', end_date: '2026-11-30', adjustments: [adjustment], user_ids: [1, 3] },
      dates: { start: '2026-11-01', end: '2026-11-30' },
    });
    adjustments[0].amount_cents = 9;
    selection.push(4);
    expect(request.source).toMatchObject({ adjustments: [{ amount_cents: 500 }], user_ids: [1, 3] });
    expect(preview_request(preview([entry]), [], null).source).toMatchObject({ user_ids: null });
  });
});

describe('the open period button', () => {
  const detail = (entries: PayrollEntry[]) =>
    ({ period: { id: 4, start_date: '2026-10-01', end_date: '2026-10-31' }, entries, adjustments: [] }) as unknown as PayrollPeriodDetail;

  it.each([
    [[entry], false, false, true],
    [[entry], true, false, false],
    [[entry], false, true, false],
    [[], false, false, false],
  ])('entries %j, loading %s, action running %s: enabled %s', (entries, loading, running, expected) => {
    expect(period_statements_enabled(detail(entries), loading, running)).toBe(expected);
  });

  it('prepares the period by its id and shows the loaded dates', () => {
    expect(period_request(detail([entry]))).toEqual({ source: { kind: 'period', period_id: 4 }, dates: { start: '2026-10-01', end: '2026-10-31' } });
  });
});
