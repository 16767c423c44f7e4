import { describe, expect, it } from 'vitest';
import { same_plan } from './same_plan';

const shift = (startTime: string | null, endTime: string | null, extra: Record<string, unknown> = {}) => ({ startTime, endTime, ...extra });

describe('two shift plans', () => {
  it.each([
    ['both empty', new Map(), new Map(), true],
    ['the same shifts read twice', new Map([['9|2026-11-03', shift('08:00', '16:00')]]), new Map([['9|2026-11-03', shift('08:00', '16:00')]]), true],
    ['another start', new Map([['9|2026-11-03', shift('08:00', '16:00')]]), new Map([['9|2026-11-03', shift('09:00', '16:00')]]), false],
    ['another day', new Map([['9|2026-11-03', shift('08:00', '16:00')]]), new Map([['9|2026-11-04', shift('08:00', '16:00')]]), false],
    ['a day more', new Map([['9|2026-11-03', shift('08:00', '16:00')]]), new Map([['9|2026-11-03', shift('08:00', '16:00')], ['9|2026-11-04', shift('08:00', '16:00')]]), false],
    ['a field more', new Map([['9|2026-11-03', shift('08:00', '16:00')]]), new Map([['9|2026-11-03', shift('08:00', '16:00', { name: 'Early' })]]), false],
    ['a field missing against one set to nothing', new Map([['9|2026-11-03', shift('08:00', null)]]), new Map([['9|2026-11-03', { startTime: '08:00', name: undefined }]]), false],
  ])('%s', (_name, a, b, same) => {
    expect(same_plan(a, b)).toBe(same);
    expect(same_plan(b, a)).toBe(same);
  });
});
