// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import ar from '../../../../locales/ar.json';
import { finish_animations_at_once, install_browser_stubs } from '../../lib/components/testing';
import { set_language } from '../../lib/i18n';
import { toasts } from '../../lib/shell';
import type { ImportAnalysis, ImportProgress, ImportResult, UsbPreviewData } from '../../lib/commands';

// The bridge: every call recorded, each command answered from here; the
// import's answer waits until the test gives it.
const bridge = vi.hoisted(() => ({
  calls: [] as Array<[string, unknown]>,
  file: null as string | null,
  preview: null as unknown,
  analysis: null as unknown,
  failures: {} as Record<string, string>,
  // The recalculation's answer waits too when set.
  finish_recalculation: null as null | { resolve: (result: unknown) => void },
  hold_recalculation: false,
  finish_import: null as null | { resolve: (result: unknown) => void; reject: (error: unknown) => void },
  progress: null as null | ((message: { event: string; id: number; payload: unknown }) => void),
  listening: 0,
  // The register's answer to the dialog's read of the managed terminals.
  terminals: [] as Array<{ serial: string; device_name: string }>,
  // Punches each terminal's mappings move, as the preview counts them.
  moved: {} as Record<string, number>,
}));

vi.mock('../../lib/transport', async (original) => ({
  ...(await original<typeof import('../../lib/transport')>()),
  invoke: vi.fn(async (name: string, args: unknown) => {
    bridge.calls.push([name, args]);
    if (bridge.failures[name]) throw bridge.failures[name];
    if (name === 'plugin:dialog|open') return bridge.file;
    if (name === 'parse_usb_file_preview') {
      const serial = (args as { deviceSerial?: string }).deviceSerial;
      return serial === undefined ? bridge.preview : { ...(bridge.preview as object), moved_punches: bridge.moved[serial] ?? 0 };
    }
    if (name === 'analyze_usb_import') return bridge.analysis;
    if (name === 'plugin:sql|select') return bridge.terminals;
    if (name === 'execute_usb_import') {
      return new Promise((resolve, reject) => (bridge.finish_import = { resolve, reject }));
    }
    if (name === 'punchtally' && bridge.hold_recalculation) {
      return new Promise((resolve) => (bridge.finish_recalculation = { resolve }));
    }
    return null;
  }),
  listen: vi.fn(async (event: string, handler: (message: { event: string; id: number; payload: unknown }) => void) => {
    bridge.calls.push(['listen', event]);
    bridge.listening++;
    bridge.progress = handler;
    return async () => {
      bridge.listening--;
      bridge.progress = null;
    };
  }),
}));

install_browser_stubs();
const { default: UsbImportWizard } = await import('./UsbImportWizard.svelte');
const { column_headings, delimiter_text, file_type_text, import_notice, progress_figures, progress_percent, stage_text, unknown_users_text } =
  await import('./usb_import_view');

const preview = (rows: string[][] = [['1001', '2024-03-05 08:01:09', '1', '0'], ['1002', '2024-03-05 08:15:00', '1', '0']]): UsbPreviewData => ({
  file_type: 'attendance',
  preview_rows: rows,
  total_lines: 4500,
  delimiter: '\t',
  has_header: false,
  moved_punches: 0,
});
const analysis = (changes: Partial<ImportAnalysis> = {}): ImportAnalysis => ({
  total_records: 4500,
  new_records: 4400,
  duplicates_skipped: 0,
  in_finalized_periods: 0,
  unknown_users: 0,
  distinct_unknown_users: 0,
  file_type: 'attendance',
  ...changes,
});
const send = (payload: ImportProgress) => bridge.progress?.({ event: 'usb-import-progress', id: 1, payload });
const toast_texts = () => toasts.map((toast) => `${toast.type}: ${toast.message}`);
const commands = () => bridge.calls.map(([name]) => name);

beforeAll(finish_animations_at_once);
beforeEach(() => {
  bridge.calls = [];
  bridge.file = '/media/usb/1_attlog.dat';
  bridge.preview = preview();
  bridge.analysis = analysis();
  bridge.failures = {};
  bridge.finish_import = null;
  bridge.finish_recalculation = null;
  bridge.hold_recalculation = false;
  bridge.progress = null;
  bridge.listening = 0;
  bridge.terminals = [];
  bridge.moved = {};
  toasts.length = 0;
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  set_language('en');
});

function mount() {
  const onClose = vi.fn();
  const onComplete = vi.fn();
  render(UsbImportWizard, { onClose, onComplete });
  return { onClose, onComplete, user: userEvent.setup() };
}

const step = () => document.querySelector('[data-usb-import]')?.getAttribute('data-usb-import');

async function to_confirm(user: ReturnType<typeof userEvent.setup>, names = { choose: 'Choose File', analyze: 'Analyze' }) {
  await user.click(screen.getByRole('button', { name: names.choose }));
  await waitFor(() => expect(step()).toBe('preview'));
  await user.click(screen.getByRole('button', { name: names.analyze }));
  await waitFor(() => expect(step()).toBe('confirm'));
}

describe('what the dialog shows of the answers', () => {
  it.each([
    [null, 0, ''],
    [{ current: 5, total: 0, stage: 'starting' }, 0, '5 / 0 (0%)'],
    [{ current: 2000, total: 4500, stage: 'inserting' }, 44, '2000 / 4500 (44%)'],
    [{ current: 1, total: 8, stage: 'inserting' }, 13, '1 / 8 (13%)'],
    [{ current: 1, total: 200, stage: 'inserting' }, 1, '1 / 200 (1%)'],
    [{ current: 4500, total: 4500, stage: 'complete' }, 100, '4500 / 4500 (100%)'],
  ])('progress %o is %i per cent, read as %s', (progress, percent, figures) => {
    expect(progress_percent(progress)).toBe(percent);
    expect(progress_figures(progress)).toBe(figures);
  });

  it.each([
    ['\t', 'Tab (\\t)'],
    [',', 'Comma (,)'],
    [';', 'Semicolon (;)'],
    ['|', '|'],
  ])('delimiter %j reads %s', (delimiter, text) => expect(delimiter_text(delimiter)).toBe(text));

  it.each([
    ['attendance', 'Attendance'],
    ['user', 'Users'],
    ['oplog', 'Unknown'],
  ])('file type %s reads %s', (type, text) => expect(file_type_text(type)).toBe(text));

  it('names the stage with a capital first letter, "Starting" while there is none', () => {
    expect(stage_text({ current: 0, total: 0, stage: 'INSERTING' })).toBe('Inserting');
    expect(stage_text(null)).toBe('Starting');
    expect(column_headings(['UID', 'Time', ''])).toEqual(['UID', 'Time', 'Column 3']);
  });

  // The users nobody knows and the punches they made are two figures: 63
  // punches may come from 2 people.
  it.each([
    ['en', 2, 63, 'Unknown users: 2', '(63 punches)'],
    ['en', 1, 5, 'Unknown users: 1', '(5 punches)'],
    ['en', 1, 1, 'Unknown users: 1', '(1 punch)'],
    ['ar', 2, 63, 'مستخدمون غير معروفين: 2', '(63 من البصمات)'],
    ['ar', 3, 3, 'مستخدمون غير معروفين: 3', '(3 من البصمات)'],
    ['ar', 1, 1, 'مستخدمون غير معروفين: 1', '(بصمة واحدة)'],
  ] as const)('in %s, %i unknown users with %i punches read %s %s', (language, users, punches, users_text, punches_text) => {
    set_language(language);
    expect(unknown_users_text(analysis({ unknown_users: punches, distinct_unknown_users: users }))).toEqual({
      users: users_text,
      punches: punches_text,
    });
  });

  it.each([
    [{ inserted: 4400, skipped: 100, errors: 0 }, 'success', 'Successfully imported 4400 records'],
    [{ inserted: 0, skipped: 4500, errors: 0 }, 'success', 'Successfully imported 0 records'],
    [{ inserted: 2400, skipped: 100, errors: 2000 }, 'warning', 'Imported 2400 records; 2000 could not be written'],
    [{ inserted: 1, skipped: 4499, errors: 0 }, 'success', 'Successfully imported 1 record'],
    [{ inserted: 1, skipped: 0, errors: 1 }, 'warning', 'Imported 1 record; 1 could not be written'],
  ] as Array<[ImportResult, string, string]>)('result %o is a %s notice', (result, type, message) => {
    expect(import_notice(result)).toEqual({ type, message });
  });
});

describe('the USB import dialog', () => {
  it('leads through choose, preview, analyse, confirm, import and done, with the file path on every command', async () => {
    const { user, onComplete, onClose } = mount();
    expect(step()).toBe('select');
    await user.click(screen.getByRole('button', { name: 'Choose File' }));
    await waitFor(() => expect(step()).toBe('preview'));
    expect(bridge.calls[0]).toEqual([
      'plugin:dialog|open',
      {
        options: {
          title: 'Select USB Export File',
          filters: [{ name: 'Attendance Device Data Files', extensions: ['dat', 'txt', 'csv'] }],
        },
      },
    ]);
    expect(screen.getByText('Attendance')).toBeTruthy();
    expect(screen.getByText('4500')).toBeTruthy();
    expect(screen.getByText('Tab (\\t)')).toBeTruthy();
    expect(screen.getByText('No')).toBeTruthy();
    // The first row heads the table, the rest fill it.
    expect(screen.getAllByRole('columnheader').map((cell) => cell.textContent)).toEqual(['1001', '2024-03-05 08:01:09', '1', '0']);
    expect(screen.getAllByRole('row')).toHaveLength(2);

    await user.click(screen.getByRole('button', { name: 'Analyze' }));
    await waitFor(() => expect(step()).toBe('confirm'));
    expect(screen.getByText('Ready to Import')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Import' }));
    await waitFor(() => expect(bridge.finish_import).not.toBeNull());
    expect(step()).toBe('importing');
    expect(document.querySelector('[data-progress-figures]')?.textContent).toBe('0 / 0 (0%)');
    expect(document.querySelector('[data-progress-stage]')?.textContent).toBe('Starting');

    send({ current: 2000, total: 4500, stage: 'inserting' });
    await waitFor(() => expect(document.querySelector('[data-progress-figures]')?.textContent).toBe('2000 / 4500 (44%)'));
    expect(document.querySelector('[data-progress-stage]')?.textContent).toBe('Inserting');
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('44');

    bridge.finish_import!.resolve({ inserted: 4400, skipped: 100, errors: 0 });
    await waitFor(() => expect(step()).toBe('done'));
    expect(toast_texts()).toEqual(['success: Successfully imported 4400 records']);
    expect(onComplete).toHaveBeenCalledTimes(1);
    expect(bridge.listening).toBe(0);
    expect(onClose).not.toHaveBeenCalled();
    expect(bridge.calls.filter(([name]) => name.includes('usb'))).toEqual([
      ['parse_usb_file_preview', { filePath: '/media/usb/1_attlog.dat' }],
      ['analyze_usb_import', { filePath: '/media/usb/1_attlog.dat' }],
      ['execute_usb_import', { filePath: '/media/usb/1_attlog.dat' }],
    ]);
  });

  it('closes by itself 1500 ms after the done screen', async () => {
    const { user, onClose } = mount();
    await to_confirm(user);
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    await fireEvent.click(screen.getByRole('button', { name: 'Import' }));
    // Zero-length steps run the answers through without moving the clock.
    const settle = async (until: () => boolean) => {
      for (let turn = 0; turn < 100 && !until(); turn++) await vi.advanceTimersByTimeAsync(0);
    };
    await settle(() => bridge.finish_import !== null);
    bridge.finish_import!.resolve({ inserted: 1, skipped: 0, errors: 0 });
    await settle(() => step() === 'done');
    expect(step()).toBe('done');
    vi.advanceTimersByTime(1499);
    expect(onClose).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(onClose).toHaveBeenCalledTimes(1);
    await settle(() => step() === 'select');
    expect(step()).toBe('select');
  });

  it('a cancelled file dialog changes nothing', async () => {
    bridge.file = null;
    const { user } = mount();
    await user.click(screen.getByRole('button', { name: 'Choose File' }));
    await waitFor(() => expect(commands()).toEqual(['plugin:dialog|open']));
    expect(step()).toBe('select');
    expect(toasts).toHaveLength(0);
  });

  it('an unreadable file stays on choose with the error notice', async () => {
    bridge.failures.parse_usb_file_preview = 'Unknown file format';
    const { user } = mount();
    await user.click(screen.getByRole('button', { name: 'Choose File' }));
    await waitFor(() => expect(toast_texts()).toEqual(['error: Import failed: Unknown file format']));
    expect(step()).toBe('select');
  });

  it('a failed analysis goes back to the preview', async () => {
    bridge.failures.analyze_usb_import = 'Unknown file format';
    const { user } = mount();
    await user.click(screen.getByRole('button', { name: 'Choose File' }));
    await waitFor(() => expect(step()).toBe('preview'));
    await user.click(screen.getByRole('button', { name: 'Analyze' }));
    await waitFor(() => expect(toast_texts()).toEqual(['error: Import failed: Unknown file format']));
    expect(step()).toBe('preview');
  });

  it('"Unknown file format" from the import returns to confirm with the error notice, no reload', async () => {
    const { user, onComplete } = mount();
    await to_confirm(user);
    await user.click(screen.getByRole('button', { name: 'Import' }));
    await waitFor(() => expect(bridge.finish_import).not.toBeNull());
    bridge.finish_import!.reject('Unknown file format');
    await waitFor(() => expect(step()).toBe('confirm'));
    expect(toast_texts()).toEqual(['error: Import failed: Unknown file format']);
    expect(onComplete).not.toHaveBeenCalled();
    expect(bridge.listening).toBe(0);
  });

  it('a "cancelled" event shows the cancelled screen before the command returns; no notice and no reload follow', async () => {
    const { user, onComplete, onClose } = mount();
    await to_confirm(user);
    await user.click(screen.getByRole('button', { name: 'Import' }));
    await waitFor(() => expect(bridge.finish_import).not.toBeNull());
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(commands()).toContain('cancel_usb_import'));
    const cancelling = screen.getByRole('button', { name: 'Cancelling...' }) as HTMLButtonElement;
    expect(cancelling.disabled).toBe(true);

    send({ current: 2000, total: 4500, stage: 'cancelled' });
    await waitFor(() => expect(step()).toBe('cancelled'));
    expect(screen.getByText('Import Cancelled')).toBeTruthy();
    bridge.finish_import!.resolve({ inserted: 2000, skipped: 0, errors: 0 });
    await waitFor(() => expect(bridge.listening).toBe(0));
    expect(toasts).toHaveLength(0);
    expect(onComplete).not.toHaveBeenCalled();
    // The screen's own Close, after the header's.
    await user.click(screen.getAllByRole('button', { name: 'Close' }).at(-1)!);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('Escape during the import closes the dialog; the notice and the reload still follow', async () => {
    const { user, onComplete, onClose } = mount();
    await to_confirm(user);
    await user.click(screen.getByRole('button', { name: 'Import' }));
    await waitFor(() => expect(bridge.finish_import).not.toBeNull());
    await user.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(bridge.listening).toBe(0);
    bridge.finish_import!.resolve({ inserted: 4400, skipped: 0, errors: 0 });
    await waitFor(() => expect(onComplete).toHaveBeenCalledTimes(1));
    expect(toast_texts()).toEqual(['success: Successfully imported 4400 records']);
    // Closed is closed: no done screen, and no second close later.
    expect(step()).not.toBe('done');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  const written = (first_date: string | null, last_date: string | null, inserted = 4): ImportResult => ({ inserted, skipped: 0, errors: 0, first_date, last_date });
  const recalculation = (fromDate: string, toDate: string) => ['punchtally', { fromDate, toDate, userId: null, dryRun: false, skipFinalizedPeriods: true }];

  // The days written are rebuilt for everyone, from the evening before the
  // first (a night's check-out), before the page reads them again.
  it.each([
    ['one day', written('2026-11-14', '2026-11-14'), [recalculation('2026-11-13', '2026-11-14')]],
    ['across a month end', written('2026-10-31', '2026-11-02'), [recalculation('2026-10-30', '2026-11-02')]],
    ['nothing written', written(null, null, 0), []],
  ])('rebuilds the days an import wrote (%s) before the reload', async (_name, result, recalculations) => {
    const { user, onComplete } = mount();
    onComplete.mockImplementation(() => bridge.calls.push(['onComplete', null]));
    await to_confirm(user);
    await user.click(screen.getByRole('button', { name: 'Import' }));
    await waitFor(() => expect(bridge.finish_import).not.toBeNull());
    bridge.finish_import!.resolve(result);
    await waitFor(() => expect(step()).toBe('done'));
    const after_import = bridge.calls.slice(commands().indexOf('execute_usb_import') + 1).filter(([name]) => name !== 'plugin:sql|select');
    expect(after_import).toEqual([...recalculations, ['onComplete', null]]);
  });

  it('the reload waits for the rebuild', async () => {
    bridge.hold_recalculation = true;
    const { user, onComplete } = mount();
    await to_confirm(user);
    await user.click(screen.getByRole('button', { name: 'Import' }));
    await waitFor(() => expect(bridge.finish_import).not.toBeNull());
    bridge.finish_import!.resolve(written('2026-11-14', '2026-11-14'));
    await waitFor(() => expect(bridge.finish_recalculation).not.toBeNull());
    expect(onComplete).not.toHaveBeenCalled();
    bridge.finish_recalculation!.resolve({});
    await waitFor(() => expect(onComplete).toHaveBeenCalledTimes(1));
  });

  it('a cancelled import that wrote punches still rebuilds their days', async () => {
    const { user, onComplete } = mount();
    await to_confirm(user);
    await user.click(screen.getByRole('button', { name: 'Import' }));
    await waitFor(() => expect(bridge.finish_import).not.toBeNull());
    send({ current: 2000, total: 4500, stage: 'cancelled' });
    await waitFor(() => expect(step()).toBe('cancelled'));
    bridge.finish_import!.resolve(written('2026-11-03', '2026-11-09', 2000));
    await waitFor(() => expect(bridge.calls).toContainEqual(recalculation('2026-11-02', '2026-11-09')));
    await waitFor(() => expect(bridge.listening).toBe(0));
    expect(onComplete).not.toHaveBeenCalled();
  });

  it.each([
    ['en', 'Import', 'warning: The punches were imported, but their hours could not be recalculated: engine busy', 'success: Successfully imported 4 records'],
    ['ar', 'استيراد', 'warning: استُوردت البصمات، لكن تعذّرت إعادة احتساب ساعاتها: engine busy', 'success: تم استيراد 4 من السجلات بنجاح'],
  ])('a failed rebuild is a warning and the import stands (%s)', async (language, import_name, warning, success) => {
    set_language(language);
    bridge.failures.punchtally = 'engine busy';
    const { user, onComplete } = mount();
    await to_confirm(user, language === 'ar' ? { choose: ar['usb_import.choose_file'], analyze: ar['usb_import.analyze'] } : undefined);
    await user.click(screen.getByRole('button', { name: import_name }));
    await waitFor(() => expect(bridge.finish_import).not.toBeNull());
    bridge.finish_import!.resolve(written('2026-11-14', '2026-11-14'));
    await waitFor(() => expect(step()).toBe('done'));
    expect(toast_texts()).toEqual([warning, success]);
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['en', 0, null],
    ['en', 1, '1 punch is dated in a finalized payroll period and will be left out.'],
    ['en', 2, '2 punches are dated in finalized payroll periods and will be left out.'],
    ['ar', 2, 'بصمات مؤرخة ضمن فترات رواتب مُقفلة ولن تُستورد: 2.'],
  ])('the analysis names the punches finalized periods keep out (%s, %i)', async (language, in_finalized_periods, text) => {
    set_language(language);
    bridge.analysis = analysis({ total_records: 2, new_records: 0, in_finalized_periods });
    const { user } = mount();
    await to_confirm(user, language === 'ar' ? { choose: ar['usb_import.choose_file'], analyze: ar['usb_import.analyze'] } : undefined);
    expect(document.querySelector('[data-finalized-left-out]')?.textContent ?? null).toBe(text);
  });

  it('lines lost in failed batches are a warning, not a success', async () => {
    const { user, onComplete } = mount();
    await to_confirm(user);
    await user.click(screen.getByRole('button', { name: 'Import' }));
    await waitFor(() => expect(bridge.finish_import).not.toBeNull());
    bridge.finish_import!.resolve({ inserted: 2400, skipped: 100, errors: 2000 });
    await waitFor(() => expect(step()).toBe('done'));
    expect(toast_texts()).toEqual(['warning: Imported 2400 records; 2000 could not be written']);
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['select', async () => {}],
    ['preview', async (user: ReturnType<typeof userEvent.setup>) => {
      await user.click(screen.getByRole('button', { name: 'Choose File' }));
      await waitFor(() => expect(step()).toBe('preview'));
    }],
    ['confirm', to_confirm],
    ['importing', async (user: ReturnType<typeof userEvent.setup>) => {
      await to_confirm(user);
      await user.click(screen.getByRole('button', { name: 'Import' }));
      await waitFor(() => expect(bridge.finish_import).not.toBeNull());
    }],
  ])('Close from %s clears everything and unsubscribes', async (_step, reach) => {
    const { user, onClose } = mount();
    await reach(user);
    await user.click(screen.getAllByRole('button', { name: 'Close' })[0]);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(step()).toBe('select');
    expect(bridge.listening).toBe(0);
    // Chosen again from scratch: nothing of the last file is left.
    expect(screen.queryByText('Ready to Import')).toBeNull();
    expect(screen.queryByRole('table')).toBeNull();
  });

  it.each([
    [0, 3],
    [1, 4],
  ])('with %i unknown users the confirm step shows %i tiles', async (unknown_users, tiles) => {
    bridge.analysis = analysis({ unknown_users });
    const { user } = mount();
    await to_confirm(user);
    expect(document.querySelectorAll('[data-tile]')).toHaveLength(tiles);
  });

  it('the unknown-users tile counts the people and names their punches beside them', async () => {
    bridge.analysis = analysis({ unknown_users: 63, distinct_unknown_users: 2 });
    const { user } = mount();
    await to_confirm(user);
    const tile = document.querySelector('[data-tile="unknown-users"]');
    expect(tile?.querySelector('[data-tile-figure]')?.textContent).toBe('2');
    expect(tile?.textContent).toContain('Unknown users: 2 (63 punches)');
  });

  it('Import is disabled with nothing new; Back returns to the preview', async () => {
    bridge.analysis = analysis({ new_records: 0, duplicates_skipped: 4500, file_type: 'user' });
    const { user } = mount();
    await to_confirm(user);
    expect((screen.getByRole('button', { name: 'Import' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText('Duplicates skipped: 4500')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Back' }));
    expect(step()).toBe('preview');
  });

  it('an empty cell of the first row heads its column by its place; in Arabic too', async () => {
    bridge.preview = preview([['1001', '2024-03-05 08:01:09', '', '0']]);
    const { user } = mount();
    await user.click(screen.getByRole('button', { name: 'Choose File' }));
    await waitFor(() => expect(step()).toBe('preview'));
    expect(screen.getAllByRole('columnheader')[2].textContent).toBe('Column 3');
    cleanup();

    set_language('ar');
    const again = mount();
    await again.user.click(screen.getByRole('button', { name: ar['usb_import.choose_file'] }));
    await waitFor(() => expect(step()).toBe('preview'));
    expect(screen.getAllByRole('columnheader')[2].textContent).toBe(ar['usb_import.column'].replace('{count}', '3'));
    await to_confirm_from_preview_ar(again.user);
    expect(screen.getByText(ar['usb_import.confirm_title'])).toBeTruthy();
  });
});

async function to_confirm_from_preview_ar(user: ReturnType<typeof userEvent.setup>) {
  await user.click(screen.getByRole('button', { name: ar['usb_import.analyze'] }));
  await waitFor(() => expect(step()).toBe('confirm'));
}

describe('the terminal the file came from', () => {
  const door = { serial: 'SN-DOOR', device_name: 'Front door' };
  const back = { serial: 'SN-BACK', device_name: '' };
  const hidden = { hidden: true };
  const usb_calls = () => bridge.calls.filter(([name]) => name === 'analyze_usb_import' || name === 'execute_usb_import');
  const file = '/media/usb/1_attlog.dat';

  async function to_preview(user: ReturnType<typeof userEvent.setup>, choose = 'Choose File') {
    await user.click(screen.getByRole('button', { name: choose }));
    await waitFor(() => expect(step()).toBe('preview'));
  }

  // Opens the list, clicks the answer and says which answers the list held.
  async function choose_terminal(user: ReturnType<typeof userEvent.setup>, label: string) {
    await user.click(screen.getByRole('combobox', { name: 'Terminal the file came from' }));
    const options = await screen.findAllByRole('option', hidden);
    const offered = options.map((node) => node.textContent?.trim());
    await user.click(options.find((node) => node.textContent?.trim() === label)!);
    return offered;
  }

  async function import_now(user: ReturnType<typeof userEvent.setup>) {
    await user.click(screen.getByRole('button', { name: 'Analyze' }));
    await waitFor(() => expect(step()).toBe('confirm'));
    await user.click(screen.getByRole('button', { name: 'Import' }));
    await waitFor(() => expect(bridge.finish_import).not.toBeNull());
    bridge.finish_import!.resolve({ inserted: 1, skipped: 0, errors: 0 });
    await waitFor(() => expect(step()).toBe('done'));
  }

  // A file from a terminal read only by USB must not take the one registered
  // terminal's mappings unasked: "not known" is offered however many there are.
  it.each([
    ['no registered terminal', []],
    ['one registered terminal', [door]],
    ['several registered terminals', [door, back]],
  ])('%s: "not known" is offered, and the analysis and the import receive no serial', async (_, terminals) => {
    bridge.terminals = terminals;
    const { user } = mount();
    await to_preview(user);
    expect(screen.getByRole('combobox', { name: 'Terminal the file came from' }).textContent?.trim()).toBe('Another terminal / not known');
    expect(document.querySelector('[data-moved-punches]')).toBeNull();
    await import_now(user);
    expect(usb_calls()).toEqual([
      ['analyze_usb_import', { filePath: file }],
      ['execute_usb_import', { filePath: file }],
    ]);
    expect(bridge.calls.filter(([name]) => name === 'parse_usb_file_preview')).toEqual([['parse_usb_file_preview', { filePath: file }]]);
  });

  it.each([
    [0, "This terminal's user links move no punch of this file to another employee."],
    [1, "This terminal's user links move 1 punch of this file to another employee."],
    [63, "This terminal's user links move 63 punches of this file to other employees."],
  ])('a terminal chosen whose mappings move %i punches says so under the choice; "not known" says nothing', async (count, text) => {
    bridge.terminals = [door, back];
    bridge.moved = { 'SN-DOOR': count };
    const { user } = mount();
    await to_preview(user);
    await choose_terminal(user, 'Front door (SN-DOOR)');
    await waitFor(() => expect(document.querySelector('[data-moved-punches]')?.textContent?.trim()).toBe(text));
    expect(bridge.calls.filter(([name]) => name === 'parse_usb_file_preview').at(-1)).toEqual([
      'parse_usb_file_preview',
      { filePath: file, deviceSerial: 'SN-DOOR' },
    ]);
    await choose_terminal(user, 'Another terminal / not known');
    expect(document.querySelector('[data-moved-punches]')).toBeNull();
  });

  it('a count that fails shows the error notice and the choice stays', async () => {
    bridge.terminals = [door];
    const { user } = mount();
    await to_preview(user);
    bridge.failures.parse_usb_file_preview = 'Terminal not registered: SN-DOOR';
    await choose_terminal(user, 'Front door (SN-DOOR)');
    await waitFor(() => expect(toast_texts()).toEqual(['error: Import failed: Terminal not registered: SN-DOOR']));
    expect(step()).toBe('preview');
    expect(document.querySelector('[data-moved-punches]')).toBeNull();
  });

  it('the terminal chosen is the one the commands receive; "not known" sends none', async () => {
    bridge.terminals = [door, back];
    const { user } = mount();
    await to_preview(user);
    expect(await choose_terminal(user, 'SN-BACK')).toEqual(['Front door (SN-DOOR)', 'SN-BACK', 'Another terminal / not known']);
    expect(screen.getByRole('combobox', { name: 'Terminal the file came from' }).textContent?.trim()).toBe('SN-BACK');
    await user.click(screen.getByRole('button', { name: 'Analyze' }));
    await waitFor(() => expect(step()).toBe('confirm'));
    await user.click(screen.getByRole('button', { name: 'Back' }));
    await choose_terminal(user, 'Another terminal / not known');
    await import_now(user);
    expect(usb_calls()).toEqual([
      ['analyze_usb_import', { filePath: file, deviceSerial: 'SN-BACK' }],
      ['analyze_usb_import', { filePath: file }],
      ['execute_usb_import', { filePath: file }],
    ]);
  });

  it('a user file is filed by no terminal: no choice, no serial', async () => {
    bridge.terminals = [door];
    bridge.preview = { ...preview([['1', '1001', 'Amal', '0']]), file_type: 'user' };
    bridge.analysis = analysis({ file_type: 'user' });
    const { user } = mount();
    await to_preview(user);
    expect(screen.queryByRole('combobox')).toBeNull();
    await import_now(user);
    expect(usb_calls()).toEqual([
      ['analyze_usb_import', { filePath: file }],
      ['execute_usb_import', { filePath: file }],
    ]);
  });

  it('in Arabic: the question and the answers read right to left, the names set apart', async () => {
    set_language('ar');
    bridge.terminals = [door];
    const { user } = mount();
    await to_preview(user, ar['usb_import.choose_file']);
    const choice = screen.getByRole('combobox', { name: ar['usb_import.terminal'] });
    expect(choice.textContent?.trim()).toBe(ar['usb_import.terminal_not_known']);
    expect(screen.getByText(ar['usb_import.terminal'])).toBeTruthy();
    await user.click(choice);
    const options = await screen.findAllByRole('option', hidden);
    expect(options.map((node) => node.textContent?.trim())).toEqual(['\u2068Front door\u2069 (\u2068SN-DOOR\u2069)', ar['usb_import.terminal_not_known']]);
    bridge.moved = { 'SN-DOOR': 12 };
    await user.click(options[0]);
    await waitFor(() =>
      expect(document.querySelector('[data-moved-punches]')?.textContent?.trim()).toBe(
        'بحسب ربط المستخدمين في هذا الجهاز تنتقل بصمات من هذا الملف إلى موظفين آخرين: 12',
      ),
    );
  });
});
