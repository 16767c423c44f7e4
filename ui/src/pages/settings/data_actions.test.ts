import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from './testing/fake_bridge';

const bridge = vi.hoisted(() => ({ current: null as null | { invoke: (name: string, args?: Record<string, unknown>) => Promise<unknown> } }));
vi.mock('../../lib/transport', () => ({ invoke: (name: string, args?: Record<string, unknown>) => bridge.current!.invoke(name, args) }));

import type { DataQualityIssue, DataQualityReport } from '../../lib/commands';
import { diagnose_data_quality, export_diagnostics, run_recalculation } from '../../lib/commands';
import { backup_database, restore_database } from '../../lib/database';
import { backend_error_text, error_message_text } from '../../lib/errors';
import { set_language, translate } from '../../lib/i18n';
import { settings_fallbacks } from '../../lib/workspace_settings.svelte';
import { DataActions } from './data_actions.svelte';
import { backup_file_name, diagnostics_file_name, issue_type_key, listed_issues, scan_range, size_text } from './data_tools';
import type { SettingsForm } from './settings_form.svelte';
import { form_noting } from './testing/notes_form';

let fake: FakeBridge;
let notes: Array<[string, string]>;
let dialog_answers: Array<string | null | Error>;
let dialog_requests: Array<[string, unknown]>;
let reloads: number;
let frozen: number;
let now: Date;

function setup(): { form: SettingsForm; actions: DataActions } {
  const notify = (text: string, kind: string) => notes.push([kind, text]);
  const form = form_noting(notes);
  const answer = async (kind: string, options: unknown) => {
    dialog_requests.push([kind, options]);
    const next = dialog_answers.shift() ?? null;
    if (next instanceof Error) throw next.message;
    return next;
  };
  const actions = new DataActions({
    save_dialog: (options) => answer('save', options),
    open_dialog: (options) => answer('open', options),
    backup_database,
    restore_database,
    export_diagnostics,
    diagnose_data_quality,
    run_recalculation,
    restore_guard: form,
    notify,
    translate,
    error_text: error_message_text,
    raw_error_text: backend_error_text,
    now: () => now,
    freeze_controls: () => frozen++,
    reload: () => reloads++,
  });
  return { form, actions };
}

const issue = (work_date: string, issue_type = 'duplicate', severity = 'warning'): DataQualityIssue => ({
  issue_type,
  severity,
  user_id: '7',
  work_date,
  punch_ids: [1],
  description: 'Two punches',
  suggested_fix: '',
});

beforeEach(() => {
  vi.useFakeTimers();
  fake = new FakeBridge();
  bridge.current = fake;
  notes = [];
  dialog_answers = [];
  dialog_requests = [];
  reloads = 0;
  frozen = 0;
  now = new Date(2026, 2, 9, 15, 30);
});
afterEach(() => {
  vi.useRealTimers();
  set_language('en');
});

describe('restoring while the settings save themselves', () => {
  it('writes nothing for an edit during the restore, nor after it succeeded, and reloads 800 ms later', async () => {
    const { form, actions } = setup();
    fake.row = { ...settings_fallbacks };
    await form.load();
    const restore = fake.hold('restore_db');
    dialog_answers.push('/backups/shop.enc');
    const restoring = actions.restore();
    await restore.reached;
    form.values.app_title = 'Typed during the restore';
    form.edited();
    await vi.advanceTimersByTimeAsync(1000);
    restore.release();
    await restoring;
    form.values.app_title = 'Typed after it';
    form.edited();
    await vi.advanceTimersByTimeAsync(700);
    expect(fake.writes).toEqual([]);
    expect(fake.row?.app_title).toBe('From the backup');
    expect(notes).toEqual([['success', 'Backup restored — reloading...']]);
    expect(frozen).toBe(1);
    expect(reloads).toBe(0);
    await vi.advanceTimersByTimeAsync(100);
    expect(reloads).toBe(1);
    expect(actions.restoring).toBe(true);
  });

  it('cancels a waiting save timer and lets a running save end before the database is swapped', async () => {
    const { form, actions } = setup();
    fake.row = { ...settings_fallbacks };
    await form.load();
    form.values.app_title = 'Saved first';
    form.edited();
    const write = fake.hold('plugin:sql|execute');
    await vi.advanceTimersByTimeAsync(600);
    await write.reached;
    // A second change waits on its timer when the restore starts.
    form.values.app_title = 'Never saved';
    form.edited();
    dialog_answers.push('/backups/shop.enc');
    const restoring = actions.restore();
    await vi.advanceTimersByTimeAsync(0);
    expect(fake.calls).not.toContain('restore_db');
    write.release();
    await restoring;
    await vi.advanceTimersByTimeAsync(1000);
    const order = fake.calls.filter((name) => name === 'plugin:sql|execute' || name === 'restore_db');
    expect(order).toEqual(['plugin:sql|execute', 'restore_db']);
    expect(fake.writes.map((row) => row.app_title)).toEqual(['Saved first']);
    expect(fake.row?.app_title).toBe('From the backup');
  });

  it('after a failed restore, reports it and saves again from the next change', async () => {
    const { form, actions } = setup();
    fake.row = { ...settings_fallbacks };
    fake.backup_row = 'invalid backup: decryption failed';
    await form.load();
    dialog_answers.push('/backups/other.enc');
    const restore = fake.hold('restore_db');
    const restoring = actions.restore();
    await restore.reached;
    form.values.app_title = 'During';
    form.edited();
    restore.release();
    await restoring;
    await vi.advanceTimersByTimeAsync(1000);
    expect(fake.writes).toEqual([]);
    expect(notes).toEqual([['error', 'This backup is damaged or belongs to another computer.']]);
    expect(actions.restoring).toBe(false);
    expect(frozen + reloads).toBe(0);
    form.values.app_subtitle = 'After';
    form.edited();
    await vi.advanceTimersByTimeAsync(600);
    expect(fake.writes.map((row) => [row.app_title, row.app_subtitle])).toEqual([['During', 'After']]);
  });

  it('asks for the file with the encrypted-backup filter; a cancelled dialog restores nothing', async () => {
    const { actions } = setup();
    await actions.restore();
    expect(dialog_requests).toEqual([['open', { filters: [{ name: 'Encrypted backup', extensions: ['enc'] }] }]]);
    expect(fake.calls).not.toContain('restore_db');
    expect(actions.restoring).toBe(false);
  });
});

describe('backup and diagnostics', () => {
  it.each([
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1_048_575, '1024.0 KB'],
    [1_048_576, '1.0 MB'],
    [5_347_737, '5.1 MB'],
  ])('writes %s bytes as "%s"', (bytes, text) => {
    expect(size_text(bytes)).toBe(text);
  });

  it('names the files with the local date', () => {
    const late = new Date(2026, 11, 31, 23, 59);
    expect(backup_file_name(late)).toBe('morvanta-backup-20261231.enc');
    expect(diagnostics_file_name(new Date(2027, 0, 1, 0, 5))).toBe('morvanta-diagnostics-20270101.txt');
  });

  it('backs up to the chosen path and reports path and size', async () => {
    const { actions } = setup();
    fake.answers.set('backup_db', (args) => ({ path: args.destPath, bytes: 2048, sha256: 'ab' }));
    dialog_answers.push('/home/me/Documents/b.enc');
    await actions.backup();
    expect(dialog_requests).toEqual([
      ['save', { defaultPath: 'morvanta-backup-20260309.enc', filters: [{ name: 'Encrypted backup', extensions: ['enc'] }] }],
    ]);
    expect(notes).toEqual([['success', 'Backup created: /home/me/Documents/b.enc (2.0 KB)']]);
    expect(actions.backing_up).toBe(false);
  });

  it('reports a failing dialog and a failing export; a cancel does nothing', async () => {
    const { actions } = setup();
    dialog_answers.push(new Error('portal gone'), null, '/tmp/d.txt');
    fake.answers.set('export_diagnostics', () => {
      throw 'write diagnostics: Permission denied (os error 13)';
    });
    await actions.export_diagnostics();
    await actions.export_diagnostics();
    await actions.export_diagnostics();
    expect(dialog_requests[0]).toEqual(['save', { defaultPath: 'morvanta-diagnostics-20260309.txt', filters: [{ name: 'Text', extensions: ['txt'] }] }]);
    expect(notes).toEqual([
      ['error', 'portal gone'],
      ['error', translate('error.permission_denied')],
    ]);
    expect(fake.calls.filter((name) => name === 'export_diagnostics')).toHaveLength(1);
    expect(actions.exporting).toBe(false);
  });

  it('says where the diagnostics went', async () => {
    const { actions } = setup();
    fake.answers.set('export_diagnostics', (args) => ({ path: args.destPath, bytes: 900 }));
    dialog_answers.push('/tmp/d.txt');
    await actions.export_diagnostics();
    expect(notes).toEqual([['success', 'Diagnostics saved: /tmp/d.txt (900 B)']]);
  });
});

describe('data health', () => {
  it('scans from the first of the month to today as local dates, even just after midnight', () => {
    expect(scan_range(new Date(2026, 2, 1, 1, 0))).toEqual({ fromDate: '2026-03-01', toDate: '2026-03-01' });
    expect(scan_range(new Date(2026, 1, 28, 23, 30))).toEqual({ fromDate: '2026-02-01', toDate: '2026-02-28' });
  });

  it('names the issue types, a long overnight one as long, an unknown one by its key', () => {
    const names = ['duplicate', 'long_session', 'orphan_in', 'orphan_out', 'no_shift_match', 'inverted_overnight', 'ghost']
      .map((type) => translate(issue_type_key(type)));
    expect(names).toEqual([
      'Duplicate punch',
      'Long session',
      'Clock-in without clock-out',
      'Clock-out without clock-in',
      'No matching shift',
      'Long session',
      'settings.data_health_type_ghost',
    ]);
    set_language('ar');
    expect(translate(issue_type_key('duplicate'))).toBe('بصمة مكررة');
  });

  it('lists 50 of 51 issues and counts the rest', () => {
    const issues = Array.from({ length: 51 }, (_, n) => issue(`2026-03-${String((n % 9) + 1).padStart(2, '0')}`));
    const { shown, more } = listed_issues(issues);
    expect(shown).toHaveLength(50);
    expect(translate('settings.data_health_more', { count: more })).toBe('... and 1 more issues');
  });

  it('scans the month so far, and reports a failure in its own words', async () => {
    const { actions } = setup();
    now = new Date(2026, 2, 1, 1, 0);
    const report: DataQualityReport = { scanned_records: 12, issues_found: 0, issues: [], by_type: {}, affected_users: [] };
    const asked: unknown[] = [];
    fake.answers.set('diagnose_data_quality', (args) => (asked.push(args), report));
    await actions.scan();
    expect(asked).toEqual([{ fromDate: '2026-03-01', toDate: '2026-03-01' }]);
    expect(actions.report).toEqual(report);
    fake.answers.set('diagnose_data_quality', () => {
      throw { type: 'Database', message: 'query attendance: no such table' };
    });
    await actions.scan();
    expect(actions.report).toBeNull();
    expect(notes).toEqual([['error', 'query attendance: no such table']]);
  });

  it('fixes three issues over two dates with one recalculation, then scans again', async () => {
    const { actions } = setup();
    const issues = [issue('2026-03-07'), issue('2026-03-02', 'orphan_in', 'info'), issue('2026-03-07', 'long_session')];
    const recalculations: unknown[] = [];
    let scans = 0;
    fake.answers.set('diagnose_data_quality', () => {
      scans++;
      return { scanned_records: 40, issues_found: scans === 1 ? 3 : 0, issues: scans === 1 ? issues : [], by_type: {}, affected_users: ['7'] };
    });
    fake.answers.set('punchtally', (args) => (recalculations.push(args), {}));
    await actions.scan();
    await actions.repair();
    await vi.advanceTimersByTimeAsync(0);
    expect(recalculations).toEqual([
      { fromDate: '2026-03-02', toDate: '2026-03-07', userId: null, dryRun: false, skipFinalizedPeriods: false },
    ]);
    expect(notes).toEqual([['success', 'Recalculated 2 date(s)']]);
    expect(scans).toBe(2);
    expect(actions.report?.issues_found).toBe(0);
    expect(actions.repairing).toBe(false);
  });

  it('with no issue to fix says the data is clean and recalculates nothing', async () => {
    const { actions } = setup();
    await actions.repair();
    expect(notes).toEqual([['success', 'No issues found']]);
    expect(fake.calls).toEqual([]);
  });
});
