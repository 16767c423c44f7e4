// The edit history as the panel reads it: what each entry changed in one
// line, whether and how it can be taken back, and which session it edits.
import type { PunchSnapshot, RevertEdit, StoredDecision } from '../../lib/commands';
import { change_text, isolated, translate } from '../../lib/i18n';
import { date_time_text } from '../../lib/i18n/dates';
import type { CorrectionUndo } from './correction_actions';

export type EditLogEntry = {
  id: number;
  action: string;
  user_id: string;
  work_date: string;
  attendance_ids: unknown;
  old_value: unknown;
  new_value: unknown;
  reason: unknown;
  edited_by: unknown;
  edited_at: unknown;
};

export type LoadedPunch = { id: number; timestamp: unknown; user_id: unknown; punch?: unknown; device_serial?: unknown; deleted_at?: unknown };
type Timed = { id?: unknown; timestamp?: unknown };

// A stored value that is not JSON stays text.
export function parse_value(value: unknown): unknown {
  if (value === null || value === undefined) return null;
  if (typeof value !== 'string') return value;
  try {
    return JSON.parse(value);
  } catch {
    return value;
  }
}

export function entry_ids(entry: Pick<EditLogEntry, 'attendance_ids'>): number[] {
  const parsed = parse_value(entry.attendance_ids);
  if (!Array.isArray(parsed)) return [];
  return parsed.map(Number).filter((id) => Number.isInteger(id) && id > 0);
}

const is_object = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

// The list of an edit: the value itself when it is an array, else its `edits`.
export function edit_list(value: unknown): Timed[] | null {
  if (Array.isArray(value)) return value as Timed[];
  if (is_object(value) && Array.isArray(value.edits)) return value.edits as Timed[];
  return null;
}

const timestamp_like = /\d{4}-\d{2}-\d{2}[ T]\d{2}:\d{2}(?::\d{2})?/g;
const time_of = (value: unknown) => (value === null || value === undefined || value === '' ? '—' : date_time_text(String(value)));

export function edit_log_change_summary(entry: Pick<EditLogEntry, 'action' | 'old_value' | 'new_value'>): string {
  const old_value = parse_value(entry.old_value);
  const new_value = parse_value(entry.new_value);
  if (entry.action === 'delete_punch' || entry.action === 'restore_punch') {
    const value = new_value ?? old_value;
    const count = Array.isArray(value) ? value.length : is_object(value) && Array.isArray(value.ids) ? value.ids.length : 0;
    if (count > 0) return translate('attendance.edit_log.records_changed', { count });
  }
  if (entry.action === 'edit_time') {
    const before = edit_list(old_value);
    const after = edit_list(new_value);
    // A correction that moved no punch shows the session as it decided it.
    const decision = decision_of(new_value);
    if (before?.length === 0 && decision) return change_text(time_of(decision.checkIn), time_of(decision.checkOut));
    if (before && after) return moves_text(before, after);
  }
  // A revert shows the punches it moved back, else the decision it took back.
  if (entry.action === 'correction_revert' && is_object(old_value)) {
    const before = edit_list(old_value);
    const after = edit_list(new_value);
    if (before && after && before.length > 0) return moves_text(before, after);
    const decision = is_object(old_value.decision) ? (old_value.decision as StoredDecision) : null;
    if (decision) return change_text(time_of(decision.checkIn), time_of(decision.checkOut));
  }
  const value = new_value ?? old_value;
  if (value === null) return '—';
  if (Array.isArray(value) && value.length > 0 && value.every((item) => is_object(item) && 'timestamp' in item)) {
    return value.map((item) => time_of((item as Timed).timestamp)).join(' · ');
  }
  if (is_object(value) && ('check_in' in value || 'check_out' in value)) return change_text(time_of(value.check_in), time_of(value.check_out));
  const text = typeof value === 'string' ? value : JSON.stringify(value);
  return isolated(text.replace(timestamp_like, (found) => date_time_text(found)));
}

// Each punch's old time to its new one, matched by id.
function moves_text(before: readonly Timed[], after: readonly Timed[]): string {
  return before
    .map((item) => {
      const match = after.find((candidate) => Number(candidate?.id) === Number(item?.id));
      return change_text(time_of(item?.timestamp), match ? time_of(match.timestamp) : '—');
    })
    .join(' · ');
}

const action_keys: Record<string, string> = {
  edit_time: 'attendance.edit_log.actions.edit_time',
  add_punch: 'attendance.edit_log.actions.add_punch',
  delete_punch: 'attendance.edit_log.actions.delete_punch',
  restore_punch: 'attendance.edit_log.actions.restore_punch',
  merge: 'attendance.edit_log.actions.merge',
  merge_revert: 'attendance.edit_log.actions.merge_revert',
  correction_revert: 'attendance.edit_log.actions.correction_revert',
  add_session: 'attendance.edit_log.actions.add_session',
};

// An action this version does not know is shown as stored.
export const edit_log_action_label = (action: string) => (action in action_keys ? translate(action_keys[action]) : action);

const undoable = new Set(['edit_time', 'add_punch', 'add_session', 'merge']);
const editable = new Set(['edit_time', 'add_punch', 'add_session']);

// The entry a revert names as the one it took back, as "merge_revert" and
// "correction_revert" write it.
function source_of(entry: EditLogEntry): number | null {
  const old_value = parse_value(entry.old_value);
  const id = is_object(old_value) ? Number(old_value.sourceLogId) : NaN;
  return Number.isInteger(id) && id > 0 ? id : null;
}

// Taken back: a later entry names it as the one it reverted.
export function is_reverted_entry(entry: EditLogEntry, entries: readonly EditLogEntry[]): boolean {
  return entries.some((other) => Number(other.id) > Number(entry.id) && source_of(other) === Number(entry.id));
}

// A later decision of the owner on the same session, by its row or by one
// of its two punches: the entry's decision no longer stands, and the backend
// refuses to take it back.
function is_overtaken_entry(entry: EditLogEntry, entries: readonly EditLogEntry[]): boolean {
  const decision = decision_of(parse_value(entry.new_value));
  if (!decision) return false;
  const punches = [decision.punchInId, decision.punchOutId].filter((id) => id !== null && id !== undefined).map(Number);
  return entries.some((other) => {
    if (Number(other.id) <= Number(entry.id) || String(other.user_id) !== String(entry.user_id)) return false;
    const later = decision_of(parse_value(other.new_value));
    if (!later) return false;
    return Number(later.sessionId) === Number(decision.sessionId) || [later.punchInId, later.punchOutId].some((id) => id !== null && id !== undefined && punches.includes(Number(id)));
  });
}

// `entries` newest first, as listed.
export function can_undo_entry(entry: EditLogEntry, entries: readonly EditLogEntry[]): boolean {
  if (is_reverted_entry(entry, entries) || is_overtaken_entry(entry, entries)) return false;
  if (undoable.has(entry.action)) return true;
  if (entry.action !== 'delete_punch') return false;
  const ids = entry_ids(entry);
  if (ids.length === 0) return false;
  return !entries.some(
    (other) =>
      Number(other.id) > Number(entry.id) &&
      (other.action === 'delete_punch' || other.action === 'restore_punch') &&
      entry_ids(other).some((id) => ids.includes(id)),
  );
}

export const can_edit_entry = (entry: EditLogEntry) => editable.has(entry.action);

export type LogSession = { user_id: unknown; sessionDate: string; records: readonly { id: number }[] };

export function session_for_edit_log_entry<S extends LogSession>(entry: EditLogEntry, sessions: readonly S[]): S | null {
  const own = sessions.filter((session) => String(session.user_id) === String(entry.user_id));
  const ids = entry_ids(entry);
  if (ids.length > 0) return own.find((session) => session.records.some((record) => ids.includes(record.id))) ?? null;
  const that_day = own.filter((session) => session.sessionDate === entry.work_date);
  return that_day.length === 1 ? that_day[0] : null;
}

export function edit_log_entry_date_range(entry: Pick<EditLogEntry, 'work_date' | 'old_value' | 'new_value'>): { from: string; to: string } {
  const dates = [String(entry.work_date)];
  for (const value of [entry.old_value, entry.new_value]) {
    if (value === null || value === undefined) continue;
    const text = typeof value === 'string' ? value : JSON.stringify(value);
    dates.push(...(text.match(/\d{4}-\d{2}-\d{2}/g) ?? []));
  }
  dates.sort();
  return { from: dates[0], to: dates[dates.length - 1] };
}

// The owner's decision a correction stored on its session, as its result
// returned it.
function decision_of(new_value: unknown): StoredDecision | null {
  return is_object(new_value) && is_object(new_value.decision) ? (new_value.decision as StoredDecision) : null;
}

// What taking a correction's entry back sends, the same as the correction's
// own Undo: the moved punches back to their times, the punches it added by
// hand and the duplicates it hid, and the session's row as it was before
// the decision. null when the entry cannot be trusted or holds nothing to
// take back.
export function correction_undo_of_entry(entry: EditLogEntry, punches: readonly LoadedPunch[]): CorrectionUndo | null {
  const new_value = parse_value(entry.new_value);
  const before = edit_list(parse_value(entry.old_value));
  const after = edit_list(new_value);
  const restore = after ? merged_punches_for_undo(new_value, after, punches) : null;
  if (!before || !after || !restore) return null;
  const edits: RevertEdit[] = [];
  for (const item of before) {
    const id = Number(item?.id);
    const now = after.find((candidate) => Number(candidate?.id) === id)?.timestamp;
    if (id > 0 && item?.timestamp && now) edits.push({ id, fromTimestamp: String(now), timestamp: String(item.timestamp) });
  }
  const added = is_object(new_value) && Array.isArray(new_value.added) ? (new_value.added as Timed[]).map((item) => Number(item?.id)) : [];
  if (added.some((id) => !Number.isInteger(id) || id <= 0)) return null;
  const decision = decision_of(new_value);
  if (edits.length === 0 && added.length === 0 && decision === null) return null;
  const { from, to } = edit_log_entry_date_range(entry);
  return { edits, addedIds: added, mergedPunches: restore, decision, sourceLogId: Number(entry.id), userId: entry.user_id, workDate: entry.work_date, from, to };
}

// The punches an edit hid because they collided with an edited one: read from
// the entry's own snapshots, or, for older entries, found among the loaded
// deleted punches. null when they cannot be trusted.
export function merged_punches_for_undo(new_value: unknown, new_list: readonly Timed[], punches: readonly LoadedPunch[]): PunchSnapshot[] | null {
  if (!is_object(new_value) || !Array.isArray(new_value.mergedIds)) return [];
  const merged_ids = (new_value.mergedIds as unknown[]).map(Number);
  if (Array.isArray(new_value.merged)) {
    const items = new_value.merged as Record<string, unknown>[];
    if (items.length !== merged_ids.length) return null;
    const snapshots: PunchSnapshot[] = [];
    for (const item of items) {
      const id = Number(item?.id);
      const punch = item?.punch;
      if (!merged_ids.includes(id) || !item?.timestamp || typeof punch !== 'number' || !Number.isInteger(punch)) return null;
      snapshots.push({ id, timestamp: String(item.timestamp), punch, deviceSerial: String(item.deviceSerial ?? '') });
    }
    return snapshots;
  }
  const loaded = new Map(punches.map((punch) => [Number(punch.id), punch]));
  const edited_live = new_list
    .map((item) => ({ punch: loaded.get(Number(item?.id)), timestamp: String(item?.timestamp ?? '') }))
    .filter(({ punch, timestamp }) => punch && !punch.deleted_at && String(punch.timestamp) === timestamp)
    .map(({ punch }) => punch!);
  const snapshots: PunchSnapshot[] = [];
  for (const id of merged_ids) {
    const hidden = loaded.get(id);
    if (!hidden || !hidden.deleted_at) return null;
    const twin = edited_live.some(
      (punch) =>
        String(punch.timestamp) === String(hidden.timestamp) &&
        Number(punch.punch) === Number(hidden.punch) &&
        String(punch.device_serial ?? '') === String(hidden.device_serial ?? ''),
    );
    if (!twin) return null;
    snapshots.push({ id, timestamp: String(hidden.timestamp), punch: Number(hidden.punch), deviceSerial: String(hidden.device_serial ?? '') });
  }
  return snapshots;
}
