// @vitest-environment jsdom
// The import dialog over fakes of the open dialog, the file read and the
// upsert.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { finish_animations_at_once, install_browser_stubs } from '../../lib/components/testing';
import { set_language, translate } from '../../lib/i18n';
import { dismiss_toast, toasts } from '../../lib/shell/toasts.svelte';

const files = vi.hoisted(() => ({
  chosen: null as string | null,
  text: '',
  dialog_options: [] as unknown[],
  upserts: [] as unknown[][],
  upsert: null as null | ((rows: unknown[], on_chunk?: (done: number, total: number) => void) => Promise<number>),
}));

vi.mock('../../lib/plugins/dialog', () => ({
  open: vi.fn(async (options: unknown) => {
    files.dialog_options.push(options);
    return files.chosen;
  }),
}));
vi.mock('../../lib/plugins/fs', () => ({ readTextFile: vi.fn(async () => files.text) }));
vi.mock('../../lib/statements', () => ({
  upsert_employees_from_csv: vi.fn(async (rows: unknown[], on_chunk?: (done: number, total: number) => void) => {
    files.upserts.push(rows);
    return files.upsert ? files.upsert(rows, on_chunk) : rows.length;
  }),
}));

install_browser_stubs();
const { default: ImportDialog } = await import('./ImportDialog.svelte');

beforeAll(() => finish_animations_at_once());
beforeEach(() => {
  files.chosen = '/home/amal/Documents/staff list.csv';
  files.text = '';
  files.dialog_options = [];
  files.upserts = [];
  files.upsert = null;
});
afterEach(() => {
  cleanup();
  for (const toast of [...toasts]) dismiss_toast(toast.id);
  set_language('en');
});

function data_file(good: number, bad: number): string {
  const lines = ['user_id,name'];
  for (let n = 1; n <= good; n++) lines.push(`${n},Worker ${n}`);
  for (let n = 1; n <= bad; n++) lines.push(`,Nameless ${n}`);
  return lines.join('\n');
}

async function choose_by_keyboard(props: Record<string, unknown> = {}) {
  const handlers = { onclose: vi.fn(), onwritten: vi.fn(), ...props };
  render(ImportDialog, { open: true, ...handlers });
  const user = userEvent.setup();
  const choose = await screen.findByRole('button', { name: translate('users.import_choose') });
  choose.focus();
  await user.keyboard('{Enter}');
  await waitFor(() => expect(document.querySelector('[data-import-preview]')).toBeTruthy());
  return { user, ...handlers };
}

const import_button = () => document.querySelector<HTMLButtonElement>('[data-import-run]')!;
const error_lines = () => [...document.querySelectorAll('[data-import-errors] li')].map((item) => item.textContent);

describe('the import dialog', () => {
  it('asks for one CSV or text file and shows its name; a header-only file cannot be imported', async () => {
    files.chosen = 'C:\\Users\\amal\\only header.csv';
    files.text = 'user_id,name\n';
    await choose_by_keyboard();
    expect(files.dialog_options).toEqual([{ filters: [{ name: 'CSV', extensions: ['csv', 'txt'] }] }]);
    expect(document.querySelector('[data-import-preview]')!.textContent).toContain('only header.csv');
    expect(document.querySelector('[data-import-preview]')!.textContent).toContain('Will import 0 users (1 invalid rows skipped)');
    expect(error_lines()).toEqual(['No data rows found']);
    expect(import_button().disabled).toBe(true);
  });

  it.each([
    [8, false],
    [9, true],
  ])('lists the first 8 of %i errors, with "…" only when there are more', async (bad, more) => {
    files.text = data_file(2, bad);
    await choose_by_keyboard();
    expect(screen.getByText(`Invalid rows skipped: ${bad}`)).toBeTruthy();
    const lines = error_lines();
    expect(lines.slice(0, 8)).toEqual(Array.from({ length: 8 }, (_, n) => `Row ${n + 4}: missing user_id or name`));
    expect(lines.length).toBe(more ? 9 : 8);
    expect(lines.includes('…')).toBe(more);
  });

  it('imports with progress, then says how many, reports the write and closes', async () => {
    files.text = data_file(3, 1);
    let release = () => {};
    files.upsert = async (rows, on_chunk) => {
      on_chunk?.(2, rows.length);
      await new Promise<void>((resolve) => (release = resolve));
      on_chunk?.(3, rows.length);
      return rows.length;
    };
    const { user, onclose, onwritten } = await choose_by_keyboard();
    import_button().focus();
    await user.keyboard('{Enter}');
    await waitFor(() => expect(document.querySelector('[data-import-progress]')!.textContent).toContain('2 of 3'));
    expect(import_button().disabled).toBe(true);
    release();
    await waitFor(() => expect(onclose).toHaveBeenCalled());
    expect(onwritten).toHaveBeenCalledTimes(1);
    expect(toasts.map((toast) => [toast.message, toast.type])).toEqual([['Imported 3 users', 'success']]);
    expect((files.upserts[0] as Array<{ user_id: string }>).map((row) => row.user_id)).toEqual(['1', '2', '3']);
  });

  it('keeps the dialog and the error after a failed write, and still has the page reload (Arabic)', async () => {
    set_language('ar');
    files.text = data_file(2, 0);
    files.upsert = async () => {
      throw 'NOT NULL constraint failed: users.name';
    };
    const { user, onclose, onwritten } = await choose_by_keyboard();
    await user.click(import_button());
    await waitFor(() => expect(document.querySelector('[data-import-failure]')!.textContent).toContain('NOT NULL constraint failed'));
    expect(onwritten).toHaveBeenCalledTimes(1);
    expect(onclose).not.toHaveBeenCalled();
    expect(toasts.map((toast) => toast.type)).toEqual(['error']);
    expect(import_button().disabled).toBe(false);
  });

  it.each([
    ['en', 'Will import 2 users (0 invalid rows skipped)', 'Rows imported with a warning: 1',
      'Row 3: hire date \u201c10/06/2025\u201d is not a date \u2014 the row is imported without it; an existing employee keeps its stored hire date'],
    ['ar', 'سيُستورد 2 من الموظفين (الصفوف غير الصالحة المتجاوزة: 0)', 'صفوف تُستورد مع تنبيه: 1',
      'الصف 3: تاريخ التعيين «\u206810/06/2025\u2069» ليس تاريخًا — يُستورد الصف من دونه، ويحتفظ الموظف الموجود بتاريخ تعيينه المحفوظ'],
  ])('names a hire date that does not read as a warning and imports its row (%s)', async (language, preview, heading, line) => {
    set_language(language);
    files.text = 'user_id,name,hire_date\n1,Amal,2025-06-10\n2,Rami,10/06/2025\n';
    const { user } = await choose_by_keyboard();
    expect(document.querySelector('[data-import-preview]')!.textContent).toContain(preview);
    expect(document.querySelector('[data-import-errors]')).toBeNull();
    const warnings = document.querySelector('[data-import-warnings]')!;
    expect(warnings.textContent).toContain(heading);
    expect([...warnings.querySelectorAll('li')].map((item) => item.textContent)).toEqual([line]);
    await user.click(import_button());
    await waitFor(() => expect(files.upserts).toHaveLength(1));
    expect((files.upserts[0] as Array<{ user_id: string }>).map((row) => row.user_id)).toEqual(['1', '2']);
  });

  it('a cancelled open dialog stays in the first state; Cancel in the preview goes back to it', async () => {
    files.chosen = null;
    render(ImportDialog, { open: true, onclose: vi.fn(), onwritten: vi.fn() });
    const user = userEvent.setup();
    await user.click(await screen.findByRole('button', { name: translate('users.import_choose') }));
    expect(document.querySelector('[data-import-preview]')).toBeNull();
    files.chosen = '/tmp/a.csv';
    files.text = data_file(1, 0);
    await user.click(screen.getByRole('button', { name: translate('users.import_choose') }));
    await waitFor(() => expect(document.querySelector('[data-import-preview]')).toBeTruthy());
    await user.click(screen.getByRole('button', { name: translate('common.cancel') }));
    expect(screen.getByRole('button', { name: translate('users.import_choose') })).toBeTruthy();
  });
});
