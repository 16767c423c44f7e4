// The statements' road to current attendance, on a fake command bridge.
import { beforeEach, expect, it, vi } from 'vitest';
import type { PayrollIssue, PayrollSource } from '../../lib/commands';

vi.mock('../../lib/transport', () => import('./fake_bridge'));
const { bridge } = await import('./fake_bridge');
const { bring_statements_current } = await import('./attendance_current');

const not_current: PayrollIssue = {
  code: 'attendance_not_current',
  user_id: 1,
  message: 'Amal (1): new punches on 2026-11-16 \u2014 not counted until those days are recalculated',
};
const awaiting: PayrollIssue = { code: 'awaiting_review', user_id: 2, message: 'Basma (2): session awaiting review on 2026-11-03' };
let previews: PayrollIssue[][];

beforeEach(() => {
  bridge.calls.length = 0;
  bridge.handlers = {
    payroll_preview: () => ({ issues: previews.shift() ?? [] }),
    punchtally: () => ({}),
    payroll_recalculate: () => ({}),
  };
});

const draft: PayrollSource = { kind: 'period', period_id: 7 };
const run: PayrollSource = { kind: 'preview', start_date: '2026-11-01', end_date: '2026-11-30', adjustments: [], user_ids: null };

it.each([
  ['a draft, current', draft, [[awaiting]], ['payroll_preview'], []],
  ['a draft, not current', draft, [[not_current, awaiting], []], ['payroll_preview', 'punchtally', 'payroll_recalculate', 'payroll_preview'], []],
  ['a preview, not current', run, [[not_current], []], ['payroll_preview', 'punchtally', 'payroll_preview'], []],
  ['a day the rebuild leaves', run, [[not_current], [not_current]], ['payroll_preview', 'punchtally', 'payroll_preview'], [not_current]],
] as const)('%s', async (_name, source, answers, calls, remaining) => {
  previews = answers.map((issues) => [...issues]);
  expect(await bring_statements_current(source, { start: '2026-11-01', end: '2026-11-30' })).toEqual(remaining);
  expect(bridge.calls.map((call) => call.name)).toEqual(calls);
  for (const rebuild of bridge.calls.filter((call) => call.name === 'punchtally')) {
    expect(rebuild.args).toEqual({ fromDate: '2026-11-01', toDate: '2026-11-30', userId: null, dryRun: false, skipFinalizedPeriods: true });
  }
  if (source.kind === 'period') {
    for (const call of bridge.calls.filter((one) => one.name === 'payroll_recalculate')) expect(call.args).toEqual({ periodId: 7 });
  }
});
