import { describe, expect, it, vi } from 'vitest';

const invoke = vi.hoisted(() => vi.fn(async (_name: string, _args: Record<string, unknown>): Promise<unknown> => null));
vi.mock('../transport', () => ({ invoke }));

import { export_payroll_csv, payroll_csv_text } from '.';

describe('export_payroll_csv', () => {
  it('writes the file with a byte-order mark in front, so spreadsheets read the Arabic headers', async () => {
    invoke.mockImplementation(async (name: string) => (name === 'plugin:dialog|save' ? '/home/a/payroll.csv' : null));
    await export_payroll_csv([], '2025-03-01', '2025-03-31');
    expect(invoke).toHaveBeenCalledWith('plugin:fs|write_text_file', { path: '/home/a/payroll.csv', contents: `\uFEFF${payroll_csv_text([])}` });
  });
});
