import { describe, expect, it, vi } from 'vitest';

const invoke = vi.hoisted(() => vi.fn(async () => ({ sessions: 3 })));
vi.mock('../transport', () => ({ invoke }));

import { run_recalculation } from './recalculation';

describe('run_recalculation', () => {
  it('sends all five arguments, rebuilding and leaving finalized periods alone by default', async () => {
    await run_recalculation({ fromDate: '2026-01-01', toDate: '2026-01-31', userId: '17' });
    expect(invoke).toHaveBeenLastCalledWith('punchtally', {
      fromDate: '2026-01-01',
      toDate: '2026-01-31',
      userId: '17',
      dryRun: false,
      skipFinalizedPeriods: true,
    });
  });

  it('passes every employee as null and the caller\'s choices as given', async () => {
    await run_recalculation({ fromDate: '2026-01-01', toDate: '2026-01-02', userId: null, dryRun: true, skipFinalizedPeriods: false });
    expect(invoke).toHaveBeenLastCalledWith('punchtally', {
      fromDate: '2026-01-01',
      toDate: '2026-01-02',
      userId: null,
      dryRun: true,
      skipFinalizedPeriods: false,
    });
  });
});
