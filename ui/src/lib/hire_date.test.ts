// @vitest-environment node
// Stored hire dates, from the table payroll's tests share
// (tests/fixtures/hire-dates/).
import { describe, expect, it } from 'vitest';
import { read_hire_date, type HireDate } from './hire_date';
import { readSharedTable } from './pairing/golden_cases';

type Case = { stored: string | null; reads: string };

const cases = readSharedTable('hire-dates/stored-spellings.json') as Case[];

function expected({ stored, reads }: Case): HireDate {
  if (reads === 'none') return { kind: 'none' };
  if (reads === 'unreadable') return { kind: 'unreadable', text: String(stored).trim() };
  return { kind: 'date', text: reads };
}

describe('reading a stored hire date', () => {
  it.each(cases)('reads $stored as $reads', (c) => {
    expect(read_hire_date(c.stored)).toEqual(expected(c));
  });

  it('reads no value as none', () => {
    expect(read_hire_date(undefined)).toEqual({ kind: 'none' });
  });
});
