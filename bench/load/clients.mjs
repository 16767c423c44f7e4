// The twelve clients of the load, each a person at the interface doing one
// kind of work over and over, with the calls the interface makes for it (its
// reloads after a change included) and a short pause between steps. Every
// client works on data of its own (its employees, days, entries), so what
// the program acknowledged can be checked exactly afterwards. A client stops
// once the run's time is up, after finishing the step it is in (an undo
// follows its correction); each loop also ends when its data runs out.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { SYNC_SERIAL, sync_identity } from './acknowledged.mjs';

const ROWS_PER_INSERT = 500;
const SYNC_PUNCHES = 30_000;
const SYNC_INTERVAL_MS = 20_000;

const minute_later = (timestamp) => new Date(Date.parse(`${timestamp.replace(' ', 'T')}Z`) + 60_000).toISOString().slice(0, 19).replace('T', ' ');
const next_day = (day) => new Date(Date.parse(`${day}T00:00:00Z`) + 86_400_000).toISOString().slice(0, 10);

async function read_day(ctx, badge, day) {
  const reply = await ctx.calls.select(
    'sql: a day of punches',
    'SELECT id, timestamp, punch, device_serial FROM attendance WHERE user_id = $1 AND deleted_at IS NULL AND timestamp >= $2 AND timestamp < $3 ORDER BY timestamp, id',
    [badge, day, next_day(day)],
  );
  return reply.ok ? reply.value : null;
}

const recalculate_day = (ctx, badge, day) =>
  ctx.calls.command('punchtally', { fromDate: day, toDate: day, userId: badge, dryRun: false, skipFinalizedPeriods: true }, 'punchtally (a day, one employee)');

// The attendance page: a punch moved by a minute, or one added, then the
// correction taken back from its notification; each followed by the
// page's recalculation of the day and its reload.
async function correct_and_undo(ctx, badge, day, n) {
  const { calls, known } = ctx;
  const punches = await read_day(ctx, badge, day);
  if (punches === null) return;
  const check_in = punches.find((punch) => Number(punch.punch) === 0);
  const tag = ctx.tag('correction', n);
  let undo;
  if (n % 2 === 0 && check_in !== undefined) {
    const moved = minute_later(check_in.timestamp);
    const edits = [{ id: Number(check_in.id), prevTimestamp: check_in.timestamp, timestamp: moved }];
    const applied = await calls.command('apply_attendance_correction', { input: { edits, additions: [], userId: badge, workDate: day, reason: tag } });
    if (!applied.ok) return;
    known.correction(tag, 'edit_time', [Number(check_in.id)], { timestamp: moved, deleted: false });
    undo = {
      input: { edits: [{ id: Number(check_in.id), fromTimestamp: moved, timestamp: check_in.timestamp }], deleteIds: [], restorePunches: applied.value.mergedPunches ?? [] },
      ids: [Number(check_in.id)],
      state: { timestamp: check_in.timestamp, deleted: false },
    };
  } else {
    const addition = { timestamp: `${day} 12:00:00`, userId: badge, status: 1, punch: 1, punchLabel: 'Check Out', deviceSerial: '' };
    const applied = await calls.command('apply_attendance_correction', { input: { edits: [], additions: [addition], userId: badge, workDate: day, reason: tag } });
    if (!applied.ok) return;
    const ids = applied.value.addedIds.map(Number);
    known.correction(tag, 'add_punch', ids, { timestamp: addition.timestamp, deleted: false });
    undo = { input: { edits: [], deleteIds: ids, restorePunches: [] }, ids, state: { deleted: true } };
  }
  await recalculate_day(ctx, badge, day);
  await read_day(ctx, badge, day);
  await ctx.pause(400);
  const reverted = await calls.command('revert_attendance_correction', { input: { ...undo.input, userId: badge, workDate: day } });
  if (reverted.ok) known.undo(undo.ids, undo.state);
  await recalculate_day(ctx, badge, day);
  await read_day(ctx, badge, day);
}

async function corrections(ctx, employees) {
  const pairs = employees.length * ctx.plan.open_days.length;
  for (let n = 0; n < pairs && ctx.running(); n++) {
    await correct_and_undo(ctx, employees[n % employees.length].badge, ctx.plan.open_days[Math.floor(n / employees.length)], n);
    await ctx.pause(300);
  }
}

// The leave dialog: a day's leave filed, the list read, the request approved
// and the list read again.
async function leave(ctx) {
  const { calls, known, plan } = ctx;
  const pairs = plan.employees.length * plan.future_days.length;
  for (let n = 0; n < pairs && ctx.running(); n++) {
    const employee = plan.employees[n % plan.employees.length];
    const day = plan.future_days[Math.floor(n / plan.employees.length)];
    const tag = ctx.tag('leave', n);
    const filed = await calls.command('create_leave_request', { input: { user_id: employee.uid, leave_type: n % 3 === 0 ? 'sick' : 'annual', start_date: day, end_date: day, reason: tag } });
    await calls.command('get_leave_requests', { status: null });
    if (filed.ok) {
      const id = Number(filed.value.id);
      known.leave.set(id, { tag, status: 'pending' });
      await ctx.pause(200);
      const decided = await calls.command('update_leave_status', { id, status: 'approved' });
      if (decided.ok) known.leave.set(id, { tag, status: 'approved' });
      await calls.command('get_leave_requests', { status: null });
    }
    await ctx.pause(300);
  }
}

// The payroll page: a payment of one entry of a finalized period, then the
// period read again.
async function payments(ctx) {
  const { calls, known, plan } = ctx;
  const methods = ['cash', 'bank_transfer', 'cheque'];
  for (let n = 0; n < plan.finalized_entries.length && ctx.running(); n++) {
    const { entry_id, period_id } = plan.finalized_entries[n];
    const tag = ctx.tag('payment', n);
    const input = { entry_id, amount_cents: 100, method: methods[n % 3], reference: tag, paid_at: plan.today, notes: '' };
    const paid = await calls.command('payroll_record_payment', { input });
    if (paid.ok) known.payments.push({ tag, entry_id, amount_cents: 100 });
    await calls.command('payroll_get_period', { periodId: period_id });
    await ctx.pause(400);
  }
}

// A month recalculated for everyone, its hours read, and its saved payroll
// draft (where there is one) recalculated.
async function month_recalculations(ctx) {
  const { calls, known, plan } = ctx;
  for (let n = 0; n < 10_000 && ctx.running(); n++) {
    const month = plan.open_months[n % plan.open_months.length];
    await calls.command('punchtally', { fromDate: month.from, toDate: month.to, userId: null, dryRun: false, skipFinalizedPeriods: true }, 'punchtally (a month, everyone)');
    await calls.command('get_hours_summary', { fromDate: month.from, toDate: month.to, userIds: null });
    if (month.draft !== null) {
      const again = await calls.command('payroll_recalculate', { periodId: month.draft });
      if (again.ok) known.payroll_recalculations.set(month.draft, (known.payroll_recalculations.get(month.draft) ?? 0) + 1);
    }
    await ctx.pause(1000);
  }
}

// The database page's backup and a period's table as a spreadsheet, each
// file checked as soon as the program says it is written.
async function backups_and_spreadsheets(ctx) {
  const { calls, known, plan } = ctx;
  for (let n = 0; n < 10_000 && ctx.running(); n++) {
    const backup = join(plan.documents, `load-backup-${n % 2}.mtbak`);
    const saved = await calls.command('backup_db', { destPath: backup });
    if (saved.ok) {
      const bytes = readFileSync(backup);
      const right = bytes.length === saved.value.bytes && createHash('sha256').update(bytes).digest('hex') === saved.value.sha256;
      if (right) known.files.checked += 1;
      else known.files.wrong.push(`${backup} is not the backup the program answered`);
    }
    await ctx.pause(2000);
    const period = plan.finalized_entries[(n * 50) % plan.finalized_entries.length].period_id;
    const detail = await calls.command('payroll_get_period', { periodId: period });
    if (detail.ok) {
      const workbook = join(plan.documents, `load-payroll-${n % 2}.xlsx`);
      const rows = detail.value.entries.map((entry) => [entry.user_name, entry.days_present, entry.minutes_regular, entry.minutes_overtime, entry.gross_cents / 100, entry.deductions_cents / 100, entry.net_cents / 100]);
      const headers = ['Employee', 'Days', 'Regular', 'Overtime', 'Gross', 'Deductions', 'Net'];
      const title = `${detail.value.period.start_date} → ${detail.value.period.end_date}`;
      const written = await calls.command('export_xlsx', { path: workbook, sheet: title.replaceAll('-', ''), title, subtitle: null, headers, rows });
      if (written.ok) {
        // An XLSX file is a ZIP archive: it starts with "PK".
        if (readFileSync(workbook).subarray(0, 2).toString() === 'PK') known.files.checked += 1;
        else known.files.wrong.push(`${workbook} is no workbook`);
      }
    }
    await ctx.pause(2000);
  }
}

// A terminal's log as the sync pulls it: punches of terminal users the shop
// has not mapped yet, on the open days, in time order.
function terminal_log(plan) {
  const rows = [];
  for (let user = 0; rows.length < SYNC_PUNCHES; user++) {
    for (const day of plan.open_days) {
      for (const [punch, time] of [[0, '07'], [1, '11'], [0, '12'], [1, '16']]) {
        if (rows.length === SYNC_PUNCHES) break;
        const timestamp = `${day} ${time}:${String(user % 60).padStart(2, '0')}:${String((user * 7) % 60).padStart(2, '0')}`;
        const number = String(7001 + user);
        rows.push([timestamp, number, 1, punch, punch === 0 ? 'Check In' : 'Check Out', SYNC_SERIAL, timestamp, number]);
      }
    }
  }
  return rows.sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
}

const value_groups = (groups, width) =>
  Array.from({ length: groups }, (_, group) => `(${Array.from({ length: width }, (__, index) => `$${group * width + index + 1}`).join(', ')})`).join(', ');

// The sync's insert of 500 punches, as the interface writes it: a punch the
// USB import already stored is left out, and one stored before is ignored.
const insert_punches = (rows) =>
  'INSERT OR IGNORE INTO attendance (timestamp, user_id, status, punch, punch_label, device_serial, source_timestamp, source_user_id) ' +
  `SELECT * FROM (VALUES ${value_groups(rows, 8)}) AS g ` +
  "WHERE NOT EXISTS (SELECT 1 FROM attendance u WHERE u.device_serial = 'USB_IMPORT' " +
  "AND u.source_timestamp IN (replace(g.column7, 'T', ' '), replace(g.column7, ' ', 'T')) " +
  'AND COALESCE(u.source_user_id, u.user_id) = g.column8 AND u.punch = g.column4)';

// The terminal's whole log synced twice in a row, then every twenty seconds:
// the first pass stores 30,000 new punches, every later one finds them all
// stored. After a pass the records page is read, as the interface does. A
// pass under way when the time is up stops between two statements, as one
// does when the window closes, and writes no log line.
async function sync(ctx) {
  const { calls, known, plan } = ctx;
  const log = terminal_log(plan);
  for (let pass = 0; pass < 1000 && ctx.running(); pass++) {
    const started = performance.now();
    await calls.select('sql: device user mappings', 'SELECT m.device_uid, m.device_user_id, u.user_id AS canonical_user_id FROM device_user_mappings m LEFT JOIN users u ON u.uid = m.canonical_uid WHERE m.device_serial = $1 ORDER BY m.device_uid', [SYNC_SERIAL]);
    await calls.select('sql: finalized periods', "SELECT start_date, end_date FROM payroll_periods WHERE status = 'finalized'");
    let stored = 0;
    let statements = 0;
    for (let first = 0; first < log.length && ctx.running(); first += ROWS_PER_INSERT) {
      const chunk = log.slice(first, first + ROWS_PER_INSERT);
      statements += 1;
      const inserted = await calls.execute('sql: sync insert (500 punches)', insert_punches(chunk.length), chunk.flat());
      if (!inserted.ok) continue;
      stored += inserted.value[0];
      known.synced_statement(chunk.map((row) => sync_identity({ source_timestamp: row[6], source_user_id: row[7], punch: row[3] })));
    }
    const whole = statements * ROWS_PER_INSERT >= log.length;
    ctx.sync_passes.push({ stored, statements, whole, seconds: (performance.now() - started) / 1000 });
    if (whole) {
      const logged = await calls.execute('sql: sync log', 'INSERT INTO sync_log (event, details) VALUES ($1, $2)', ['attendance_sync', `${log.length} pulled, ${stored} new`]);
      if (logged.ok) known.sync_passes += 1;
    }
    calls.reencryption.schedule();
    await calls.select('sql: records page', 'SELECT id, timestamp, user_id, punch, punch_label, source FROM attendance WHERE deleted_at IS NULL ORDER BY timestamp DESC, id DESC');
    if (pass > 0) await ctx.pause(SYNC_INTERVAL_MS);
  }
}

// The records page's note on both punches of a day, written by the page's
// own statement; the re-encryption follows, as after any bulk edit there.
async function notes(ctx, employees) {
  const { calls, known, plan } = ctx;
  const pairs = employees.length * plan.open_days.length;
  for (let n = 0; n < pairs && ctx.running(); n++) {
    const punches = await read_day(ctx, employees[n % employees.length].badge, plan.open_days[Math.floor(n / employees.length)]);
    if (punches !== null && punches.length > 0) {
      const ids = punches.map((punch) => Number(punch.id));
      const text = ctx.tag('note', n);
      const written = await calls.execute('sql: notes', `UPDATE attendance SET note = $${ids.length + 1} WHERE id IN (${ids.map((_, index) => `$${index + 1}`).join(', ')})`, [...ids, text]);
      if (written.ok) known.note(ids, text);
      calls.reencryption.schedule();
    }
    await ctx.pause(300);
  }
}

// The pages a person opens in turn: dashboard, hours, review, leave,
// payroll, and now and then the records page, whose read of every punch
// holds the bridge's one connection for seconds.
async function page_reads(ctx) {
  const { calls, plan } = ctx;
  const month = plan.open_months[plan.open_months.length - 1];
  const records_page = () =>
    calls.select('sql: records page', 'SELECT id, timestamp, user_id, status, punch_label, punch, device_serial, source, approved, note, deleted_at FROM attendance WHERE deleted_at IS NULL ORDER BY timestamp DESC, id DESC');
  const pages = [
    async () => {
      await calls.command('get_dashboard_stats', { shiftStart: '08:00', days: 14 });
      await calls.select('sql: dashboard counts', 'SELECT (SELECT COUNT(*) FROM attendance WHERE deleted_at IS NULL) AS records, (SELECT COUNT(*) FROM users) AS users');
    },
    () => calls.command('get_hours_summary', { fromDate: month.from, toDate: month.to, userIds: null }),
    () => calls.command('get_pending_review_sessions', { startDate: month.from, endDate: month.to, employeeId: null }),
    () => calls.command('get_leave_requests', { status: null }),
    async () => {
      await calls.command('payroll_list_periods', {});
      await calls.command('payroll_get_period', { periodId: plan.finalized_entries[0].period_id });
    },
  ];
  for (let n = 0; n < 100_000 && ctx.running(); n++) {
    const step = n + ctx.index * 5;
    await (step % 15 === 14 ? records_page() : pages[step % pages.length]());
    await ctx.pause(500);
  }
}

// The twelve clients, by what each does; employees are shared out so that no
// two clients write the same punches.
export function client_roles(plan) {
  const own = (first, count) => plan.employees.slice(first, first + count);
  return [
    ['corrections and undo', (ctx) => corrections(ctx, own(0, 6))],
    ['corrections and undo', (ctx) => corrections(ctx, own(6, 6))],
    ['corrections and undo', (ctx) => corrections(ctx, own(12, 6))],
    ['corrections and undo', (ctx) => corrections(ctx, own(18, 6))],
    ['leave', leave],
    ['payments', payments],
    ['month recalculations', month_recalculations],
    ['backups and spreadsheets', backups_and_spreadsheets],
    ['sync of 30,000 punches', sync],
    ['notes', (ctx) => notes(ctx, own(24, 10))],
    ['page reads', page_reads],
    ['page reads', page_reads],
  ];
}
