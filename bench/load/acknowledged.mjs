// Every write the program acknowledged during the load, and the check that
// each is in the database afterwards: read back through the program's own
// bridge, from the live file or from the sealed one after a restart.

export class Acknowledged {
  corrections = []; // { tag, action, ids }
  undos = []; // ids of punches a correction's undo put back
  punch_states = new Map(); // id -> { timestamp, deleted } as the last acknowledged write left it
  leave = new Map(); // id -> { tag, status }
  payments = []; // { tag, entry_id, amount_cents }
  notes = new Map(); // punch id -> note
  note_writes = 0;
  sync_statements = []; // the punch identities of each acknowledged insert statement
  sync_passes = 0;
  payroll_recalculations = new Map(); // period id -> acknowledged count
  files = { checked: 0, wrong: [] }; // backups and spreadsheets, checked when acknowledged

  correction(tag, action, ids, state) {
    this.corrections.push({ tag, action, ids });
    for (const id of ids) this.punch_states.set(id, state);
  }

  undo(ids, state) {
    this.undos.push(...ids);
    for (const id of ids) this.punch_states.set(id, state);
  }

  note(ids, text) {
    this.note_writes += 1;
    for (const id of ids) this.notes.set(id, text);
  }

  synced_statement(identities) {
    this.sync_statements.push(identities);
  }

  // How many acknowledged writes there were, by kind.
  counts() {
    const checked_files = this.files.checked + this.files.wrong.length;
    return {
      'corrections': this.corrections.length,
      'undos': new Set(this.undos).size,
      'leave requests and decisions': [...this.leave.values()].reduce((sum, entry) => sum + (entry.status === 'approved' ? 2 : 1), 0),
      'payments': this.payments.length,
      'notes': this.note_writes,
      'sync inserts and log lines': this.sync_statements.length + this.sync_passes,
      'payroll recalculations': [...this.payroll_recalculations.values()].reduce((sum, count) => sum + count, 0),
      'backups and spreadsheets': checked_files,
    };
  }
}

// The synced terminal, and a punch of it as the sync's unique key names it.
export const SYNC_SERIAL = 'LOAD-SYNC';
export const sync_identity = (row) => `${row.source_timestamp}|${row.source_user_id}|${row.punch}`;

// Reads the database through `select(query, values)` (rows, or throws) and
// answers, by kind, how many acknowledged writes were found and a few that
// were not.
export async function check_acknowledged(known, select, employees) {
  const found = {};
  const missing = {};
  const tally = (kind, ok, what) => {
    found[kind] ??= 0;
    missing[kind] ??= [];
    if (ok) found[kind] += 1;
    else missing[kind].push(what);
  };

  // Corrections by their reason; each undo by its audit row and the punch's state.
  const log = await select("SELECT action, attendance_ids, reason FROM attendance_edit_log WHERE reason LIKE 'load %' OR reason = 'undo'");
  const by_reason = new Map(log.filter((row) => row.reason !== 'undo').map((row) => [row.reason, row]));
  const undone = new Map();
  for (const row of log.filter((entry) => entry.reason === 'undo')) {
    for (const id of JSON.parse(row.attendance_ids)) undone.set(Number(id), (undone.get(Number(id)) ?? 0) + 1);
  }
  const touched = [...known.punch_states.keys(), ...known.notes.keys()];
  const punches = new Map(
    (await select('SELECT id, timestamp, deleted_at, note FROM attendance WHERE id IN (SELECT value FROM json_each($1))', [JSON.stringify(touched)])).map(
      (row) => [Number(row.id), row],
    ),
  );
  const in_state = (id) => {
    const expected = known.punch_states.get(id);
    const row = punches.get(id);
    return row !== undefined && (row.deleted_at !== null) === expected.deleted && (expected.deleted || row.timestamp === expected.timestamp);
  };
  for (const { tag, action, ids } of known.corrections) {
    const row = by_reason.get(tag);
    const logged = row !== undefined && row.action === action && JSON.stringify(JSON.parse(row.attendance_ids).map(Number)) === JSON.stringify(ids);
    tally('corrections', logged && ids.every(in_state), tag);
  }
  for (const id of new Set(known.undos)) tally('undos', (undone.get(id) ?? 0) >= known.undos.filter((undo) => undo === id).length && in_state(id), `punch ${id}`);

  const leave = new Map((await select("SELECT id, status, reason FROM leave_requests WHERE reason LIKE 'load %'")).map((row) => [Number(row.id), row]));
  for (const [id, { tag, status }] of known.leave) {
    const row = leave.get(id);
    const filed = row !== undefined && row.reason === tag;
    tally('leave requests and decisions', filed, `${tag} filed`);
    if (status === 'approved') tally('leave requests and decisions', filed && row.status === 'approved', `${tag} approved`);
  }

  const payments = new Map((await select("SELECT entry_id, amount_cents, reference FROM payments WHERE reference LIKE 'load %'")).map((row) => [row.reference, row]));
  for (const { tag, entry_id, amount_cents } of known.payments) {
    const row = payments.get(tag);
    tally('payments', row !== undefined && Number(row.entry_id) === entry_id && Number(row.amount_cents) === amount_cents, tag);
  }

  const notes_by_text = new Map();
  for (const [id, text] of known.notes) notes_by_text.set(text, [...(notes_by_text.get(text) ?? []), id]);
  for (const [text, ids] of notes_by_text) tally('notes', ids.every((id) => punches.get(id)?.note === text), text);

  // Every punch the sync's acknowledged statements held is stored once.
  const stored = await select(
    "SELECT source_timestamp, source_user_id, punch, COUNT(*) AS copies FROM attendance WHERE device_serial = $1 GROUP BY source_timestamp, source_user_id, punch",
    [SYNC_SERIAL],
  );
  const copies = new Map(stored.map((row) => [sync_identity(row), Number(row.copies)]));
  for (const [n, identities] of known.sync_statements.entries()) {
    const astray = identities.find((identity) => copies.get(identity) !== 1);
    tally('sync inserts and log lines', astray === undefined, `statement ${n + 1}: ${astray} stored ${copies.get(astray) ?? 0} times`);
  }
  const passes = Number((await select("SELECT COUNT(*) AS n FROM sync_log WHERE details LIKE '% pulled, % new'"))[0].n);
  for (let n = 0; n < known.sync_passes; n++) tally('sync inserts and log lines', n < passes, 'a sync pass without its log line');

  for (const [period_id, count] of known.payroll_recalculations) {
    const rows = Number((await select('SELECT COUNT(*) AS n FROM payroll_entries WHERE period_id = $1', [period_id]))[0].n);
    for (let n = 0; n < count; n++) tally('payroll recalculations', rows === employees, `period ${period_id} with ${rows} entries`);
  }

  for (let n = 0; n < known.files.checked; n++) tally('backups and spreadsheets', true, '');
  for (const wrong of known.files.wrong) tally('backups and spreadsheets', false, wrong);

  // Whatever the clients did, no punch may stand twice.
  const doubled = Number(
    (await select('SELECT COUNT(*) AS n FROM (SELECT 1 FROM attendance WHERE deleted_at IS NULL GROUP BY timestamp, user_id, punch, device_serial HAVING COUNT(*) > 1)'))[0].n,
  );
  return { found, missing, doubled };
}
