import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { set_language, set_time_format_source } from '../../lib/i18n';
import { card_offsets, card_window } from './card_window';
import {
  can_undo_entry,
  correction_undo_of_entry,
  edit_log_change_summary,
  edit_log_entry_date_range,
  is_reverted_entry,
  merged_punches_for_undo,
  session_for_edit_log_entry,
  type EditLogEntry,
} from './edit_log';

beforeAll(() => set_time_format_source(() => '24h'));
afterAll(() => set_time_format_source(() => undefined));

let next_id = 1;
const night_decision = {
  sessionId: 3,
  workDate: '2026-11-09',
  punchInId: 1,
  punchOutId: 2,
  checkIn: '2026-11-09 18:55:00',
  checkOut: '2026-11-10 08:50:00',
  previous: { reviewStatus: 'NONE' },
};
function entry(action: string, fields: Partial<EditLogEntry> = {}): EditLogEntry {
  return {
    id: next_id++,
    action,
    user_id: '7',
    work_date: '2025-03-10',
    attendance_ids: '[]',
    old_value: null,
    new_value: null,
    reason: '',
    edited_by: 'admin',
    edited_at: '2025-03-10 09:00:00',
    ...fields,
  };
}

describe('the one-line change of an entry', () => {
  it.each([
    ['delete_punch', { old_value: '[{"id":1,"timestamp":"2025-03-10 08:00:00","punch":0},{"id":2,"timestamp":"2025-03-10 17:00:00","punch":1}]' }, '2 attendance record(s)'],
    ['restore_punch', { new_value: '{"ids":[4]}' }, '1 attendance record(s)'],
    [
      'edit_time',
      {
        old_value: '[{"id":1,"timestamp":"2025-03-10 08:05:00"},{"id":2,"timestamp":"2025-03-10 17:00:00"}]',
        new_value: '{"edits":[{"id":1,"timestamp":"2025-03-10 08:00:00"}],"mergedIds":[]}',
      },
      '10/03/2025 08:05 → 10/03/2025 08:00 · 10/03/2025 17:00 → —',
    ],
    [
      'edit_time',
      {
        old_value: '[]',
        new_value: JSON.stringify({ edits: [], mergedIds: [], merged: [], added: [], decision: { ...night_decision } }),
      },
      '09/11/2026 18:55 → 10/11/2026 08:50',
    ],
    ['add_punch', { new_value: '[{"id":9,"timestamp":"2025-03-11 06:00:00","punch":1}]' }, '11/03/2025 06:00'],
    ['add_session', { new_value: '{"check_in":"2025-03-10 22:00:00","check_out":null}' }, '10/03/2025 22:00 → —'],
    ['merge_revert', { old_value: '{"restoredIds":[3,4],"sourceLogId":5}' }, '{"restoredIds":[3,4],"sourceLogId":5}'],
    ['merge', { old_value: 'not json', new_value: null }, 'not json'],
    ['merge', {}, '—'],
    ['merge', { new_value: '{"note":"moved 2025-03-10 08:00:00"}' }, '{"note":"moved 10/03/2025 08:00"}'],
  ])('%s', (action, fields, expected) => {
    expect(edit_log_change_summary(entry(action, fields))).toBe(expected);
  });
});

// The arrow between an old and a new value reads in the interface's
// direction: old to new, left to right in English and right to left in
// Arabic, each value kept whole inside the sentence.
describe('the direction of a change', () => {
  const isolate = (text: string) => `\u2068${text}\u2069`;
  afterAll(() => set_language('en'));
  it.each([
    [
      'edit_time',
      { old_value: '[{"id":1,"timestamp":"2025-03-10 08:05:00"}]', new_value: '{"edits":[{"id":1,"timestamp":"2025-03-10 08:00:00"}],"mergedIds":[]}' },
      ['10/03/2025 08:05', '10/03/2025 08:00'],
    ],
    ['edit_time', { old_value: '[]', new_value: JSON.stringify({ edits: [], mergedIds: [], merged: [], added: [], decision: night_decision }) }, ['09/11/2026 18:55', '10/11/2026 08:50']],
    ['add_session', { new_value: '{"check_in":"2025-03-10 22:00:00","check_out":null}' }, ['10/03/2025 22:00', '—']],
    [
      'correction_revert',
      { old_value: JSON.stringify({ sourceLogId: 4, edits: [], decision: night_decision }), new_value: '{"edits":[],"hidden":[],"restored":[]}' },
      ['09/11/2026 18:55', '10/11/2026 08:50'],
    ],
  ])('%s in both languages', (action, fields, [from, to]) => {
    set_language('en');
    expect(edit_log_change_summary(entry(action, fields))).toBe(`${from} → ${to}`);
    set_language('ar');
    expect(edit_log_change_summary(entry(action, fields))).toBe(`${isolate(from)} ← ${isolate(to)}`);
  });
});

describe('which entries can be taken back', () => {
  it('offers no Revert on an entry a later entry names as taken back, and shows it reverted', () => {
    const fixed = entry('edit_time', { old_value: '[]', new_value: JSON.stringify({ edits: [], decision: night_decision }) });
    const merged = entry('merge', { attendance_ids: '[5]' });
    expect(can_undo_entry(fixed, [fixed])).toBe(true);
    expect(is_reverted_entry(fixed, [fixed])).toBe(false);
    const reverted = entry('correction_revert', { old_value: JSON.stringify({ sourceLogId: fixed.id, edits: [], decision: night_decision }) });
    const merge_back = entry('merge_revert', { old_value: JSON.stringify({ restoredIds: [5], sourceLogId: merged.id }) });
    const entries = [merge_back, reverted, merged, fixed];
    for (const taken of [fixed, merged]) {
      expect(can_undo_entry(taken, entries)).toBe(false);
      expect(is_reverted_entry(taken, entries)).toBe(true);
    }
    expect(can_undo_entry(reverted, entries)).toBe(false);
    // A later decision on the same session, by the same punches or the same
    // row, overtakes an entry: nothing of it can be taken back, though it
    // was not reverted.
    const earlier = entry('edit_time', { old_value: '[]', new_value: JSON.stringify({ edits: [], decision: night_decision }) });
    const decided_again = entry('edit_time', { old_value: '[]', new_value: JSON.stringify({ edits: [], decision: { ...night_decision, sessionId: 9 } }) });
    const other_night = entry('edit_time', { old_value: '[]', new_value: JSON.stringify({ edits: [], decision: { ...night_decision, sessionId: 10, punchInId: 20, punchOutId: 21 } }) });
    const another_guard = entry('edit_time', { user_id: '8', old_value: '[]', new_value: JSON.stringify({ edits: [], decision: night_decision }) });
    expect(can_undo_entry(earlier, [another_guard, other_night, earlier])).toBe(true);
    const overtaken = [decided_again, another_guard, other_night, earlier];
    expect(can_undo_entry(earlier, overtaken)).toBe(false);
    expect(is_reverted_entry(earlier, overtaken)).toBe(false);
    expect(can_undo_entry(decided_again, overtaken)).toBe(true);
    // An entry that names no source, or an older one, takes nothing back.
    const unnamed = entry('edit_time');
    expect(is_reverted_entry(unnamed, [entry('merge_revert', { old_value: '{"restoredIds":[5]}' }), unnamed])).toBe(false);
  });

  it('offers corrections, additions and merges, never restores or merge reverts', () => {
    for (const action of ['edit_time', 'add_punch', 'add_session', 'merge']) expect(can_undo_entry(entry(action), [])).toBe(true);
    for (const action of ['restore_punch', 'merge_revert']) expect(can_undo_entry(entry(action, { attendance_ids: '[1]' }), [])).toBe(false);
  });

  it('offers a delete only until a newer delete or restore shares one of its punches', () => {
    const deleted = entry('delete_punch', { attendance_ids: '[1,2]' });
    const other = entry('restore_punch', { attendance_ids: '[3]' });
    expect(can_undo_entry(deleted, [other, deleted])).toBe(true);
    const restored = entry('restore_punch', { attendance_ids: '[2]' });
    expect(can_undo_entry(deleted, [restored, other, deleted])).toBe(false);
    expect(can_undo_entry(entry('delete_punch'), [])).toBe(false);
  });
});

describe('the punches an edit hid', () => {
  const punches = [
    { id: 1, timestamp: '2025-03-10 08:00:00', user_id: '7', punch: 0, device_serial: 'SN', deleted_at: null },
    { id: 5, timestamp: '2025-03-10 08:00:00', user_id: '7', punch: 0, device_serial: 'SN', deleted_at: '2025-03-10 09:00:00' },
  ];
  const after = [{ id: 1, timestamp: '2025-03-10 08:00:00' }];

  it('reads the snapshots the entry carries', () => {
    const value = { mergedIds: [5], merged: [{ id: 5, timestamp: '2025-03-10 08:00:00', punch: 0, deviceSerial: 'SN' }] };
    expect(merged_punches_for_undo(value, after, [])).toEqual([{ id: 5, timestamp: '2025-03-10 08:00:00', punch: 0, deviceSerial: 'SN' }]);
    expect(merged_punches_for_undo({ ...value, merged: [{ ...value.merged[0], punch: 0.5 }] }, after, [])).toBeNull();
    expect(merged_punches_for_undo({ ...value, mergedIds: [5, 6] }, after, [])).toBeNull();
  });

  it('finds them among the deleted punches without snapshots', () => {
    expect(merged_punches_for_undo({ mergedIds: [5] }, after, punches)).toEqual([{ id: 5, timestamp: '2025-03-10 08:00:00', punch: 0, deviceSerial: 'SN' }]);
    expect(merged_punches_for_undo({ mergedIds: [5] }, [{ id: 1, timestamp: '2025-03-10 07:00:00' }], punches)).toBeNull();
  });

  it('is empty for an entry written by an undo', () => {
    expect(merged_punches_for_undo([{ id: 1, timestamp: '2025-03-10 08:05:00' }], after, punches)).toEqual([]);
  });
});

describe('taking a correction back from its entry', () => {
  const moved = { id: 1, timestamp: '2025-03-10 09:40:00' };
  const day_decision = { sessionId: 4, workDate: '2025-03-10', punchInId: 1, punchOutId: 2, checkIn: '2025-03-10 09:00:00', checkOut: '2025-03-10 17:00:00', previous: { reviewStatus: 'APPROVED' } };

  it('sends what the Undo of the correction sends', () => {
    const fixed = entry('edit_time', {
      old_value: JSON.stringify([moved]),
      new_value: JSON.stringify({ edits: [{ id: 1, timestamp: '2025-03-10 09:00:00' }], mergedIds: [], merged: [], added: [{ id: 9, timestamp: '2025-03-10 17:00:00', punch: 1 }], decision: day_decision }),
    });
    expect(correction_undo_of_entry(fixed, [])).toEqual({
      edits: [{ id: 1, fromTimestamp: '2025-03-10 09:00:00', timestamp: '2025-03-10 09:40:00' }],
      addedIds: [9],
      mergedPunches: [],
      decision: day_decision,
      sourceLogId: fixed.id,
      userId: '7',
      workDate: '2025-03-10',
      from: '2025-03-10',
      to: '2025-03-10',
    });
  });

  it('takes back a decision made of punches already stored', () => {
    const reused = entry('edit_time', { work_date: '2026-11-09', old_value: '[]', new_value: JSON.stringify({ edits: [], mergedIds: [], merged: [], added: [], decision: night_decision }) });
    expect(correction_undo_of_entry(reused, [])).toMatchObject({ edits: [], addedIds: [], decision: night_decision, from: '2026-11-09', to: '2026-11-10' });
  });

  it('refuses an entry with nothing to take back or an added punch it cannot name', () => {
    expect(correction_undo_of_entry(entry('edit_time', { old_value: '[]', new_value: '{"edits":[],"mergedIds":[]}' }), [])).toBeNull();
    expect(correction_undo_of_entry(entry('edit_time', { old_value: '[]', new_value: '{"edits":[],"mergedIds":[],"added":[{"id":"x"}]}' }), [])).toBeNull();
  });
});

describe('the dates and session of an entry', () => {
  it('spans the work date and every date in its values', () => {
    expect(edit_log_entry_date_range(entry('add_session', { new_value: '{"check_in":"2025-03-10 22:00:00","check_out":"2025-03-11 06:00:00"}' }))).toEqual({
      from: '2025-03-10',
      to: '2025-03-11',
    });
  });

  it('finds the session holding its punches, else the only one of the day', () => {
    const sessions = [
      { user_id: '7', sessionDate: '2025-03-10', records: [{ id: 1 }, { id: 2 }] },
      { user_id: '8', sessionDate: '2025-03-10', records: [{ id: 3 }] },
    ];
    expect(session_for_edit_log_entry(entry('edit_time', { attendance_ids: '[2]' }), sessions)).toBe(sessions[0]);
    expect(session_for_edit_log_entry(entry('add_session', { user_id: '8' }), sessions)).toBe(sessions[1]);
    expect(session_for_edit_log_entry(entry('edit_time', { attendance_ids: '[3]' }), sessions)).toBeNull();
  });

});

describe('the cards drawn near the view', () => {
  it('lays out measured and estimated heights and keeps a margin around the view', () => {
    const offsets = card_offsets(5000, (index) => (index === 1 ? 300 : 100));
    expect(offsets.slice(0, 4)).toEqual([0, 100, 400, 500]);
    expect(card_window(offsets, 0, 250, 100)).toEqual({ first: 0, last: 1, before: 0, after: offsets[5000] - 400 });
    const far = card_window(offsets, 100_000, 600, 200);
    expect(far.last - far.first).toBeLessThan(12);
    expect(far.before).toBeLessThanOrEqual(100_000 - 200);
  });
});
