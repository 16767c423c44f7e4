// @vitest-environment node
// Days the administrator decided keep their punches together whatever is
// planned afterwards, as the engine keeps them: an approved unplanned day
// then planned, and an approved day given a third punch and another shift.
import { afterEach, describe, expect, test } from 'vitest';
import { default_business_day } from './business_day';
import type { DecidedSession } from './decided_pairing';
import { moduleBytes } from './golden_cases';
import { use_session_core_exports, type SessionCoreExports } from './session_core';
import { pair_records_into_sessions, schedule_key, type PunchRecord, type ScheduleEntry } from './pairing';

const on_call: ScheduleEntry = { shiftName: 'On-call', startTime: '08:00', endTime: '20:00', marginMinutes: 60, breakMinutes: 0, roundingRule: 'none' };
const nine_to_nine: ScheduleEntry = { shiftName: 'Nine to nine', startTime: '09:00', endTime: '21:00', marginMinutes: 60, breakMinutes: 0, roundingRule: 'none' };
const late: ScheduleEntry = { shiftName: 'Late', startTime: '11:00', endTime: '21:00', marginMinutes: 60, breakMinutes: 0, roundingRule: 'none' };
const day = '2025-03-03';

const punches = (times: string[], user_id = '7'): PunchRecord[] =>
  times.map((time, at) => ({ id: at + 1, user_id, timestamp: `${day} ${time}`, punch: 0 }));

const decided = (check_in: number, check_out: number, records: PunchRecord[], user_id = '7'): DecidedSession => ({
  user_id,
  work_date: day,
  punch_in_id: records[check_in].id,
  punch_out_id: records[check_out].id,
  check_in: records[check_in].timestamp,
  check_out: records[check_out].timestamp,
});

type Case = {
  name: string;
  times: string[];
  plan: ScheduleEntry | null;
  // the decided session's check-in and check-out places among the punches
  decision: [number, number] | null;
  // each session's check-in and check-out times and its punches' places
  sessions: [string | null, string | null, number[]][];
};

const cases: Case[] = [
  {
    name: 'an approved unplanned day, then planned 09:00-21:00: one session',
    times: ['09:00:00', '21:00:00'],
    plan: nine_to_nine,
    decision: [0, 1],
    sessions: [['09:00:00', '21:00:00', [0, 1]]],
  },
  {
    name: 'an approved 06:00-20:00, a punch at 12:00 added and the day planned On-call: one session of all three',
    times: ['06:00:00', '12:00:00', '20:00:00'],
    plan: on_call,
    decision: [0, 2],
    sessions: [['06:00:00', '20:00:00', [0, 1, 2]]],
  },
  {
    name: 'the same without the decision: the shift takes 12:00-20:00 and 06:00 stands alone',
    times: ['06:00:00', '12:00:00', '20:00:00'],
    plan: on_call,
    decision: null,
    sessions: [
      ['06:00:00', null, [0]],
      ['12:00:00', '20:00:00', [1, 2]],
    ],
  },
  {
    name: 'a punch after the decided check-out is paired apart',
    times: ['09:00:00', '21:00:00', '21:30:00'],
    plan: nine_to_nine,
    decision: [0, 1],
    sessions: [
      ['09:00:00', '21:00:00', [0, 1]],
      [null, '21:30:00', [2]],
    ],
  },
  {
    name: "punches before and after a planned day that its window does not take are not paired around it, undecided",
    times: ['08:30:00', '11:00:00', '21:00:00', '23:30:00'],
    plan: late,
    decision: null,
    sessions: [
      ['08:30:00', null, [0]],
      ['11:00:00', '21:00:00', [1, 2]],
      ['23:30:00', null, [3]],
    ],
  },
];

describe('decided days keep their punches', () => {
  for (const c of cases) {
    test(c.name, () => {
      const records = punches(c.times);
      const schedule = c.plan ? new Map([[schedule_key('7', day), c.plan]]) : null;
      const sessions = pair_records_into_sessions(records, schedule, 0, default_business_day, c.decision ? [decided(c.decision[0], c.decision[1], records)] : []);
      expect(
        sessions.map((session) => [session.checkIn?.slice(11) ?? null, session.checkOut?.slice(11) ?? null, session.records.map((record) => record.id - 1)]),
      ).toEqual(c.sessions);
      for (const session of sessions) expect(session.sessionDate).toBe(day);
    });
  }

  test("another employee's decision holds none of these punches", () => {
    const records = punches(['06:00:00', '12:00:00', '20:00:00']);
    const elsewhere = { ...decided(0, 2, records), user_id: '8' };
    const sessions = pair_records_into_sessions(records, new Map([[schedule_key('7', day), on_call]]), 0, default_business_day, [elsewhere]);
    expect(sessions).toHaveLength(2);
  });
});

// What comes after a decision. Punches are given as "HH:MM:SS" of the day or
// "+1 HH:MM:SS" of the next; the decision names its check-in and check-out
// places and the places of the punches stored after it was taken.
const ten_hours: ScheduleEntry = { shiftName: 'Ten hours', startTime: '08:00', endTime: '18:00', marginMinutes: 120, breakMinutes: 0, roundingRule: 'none' };
const next_day = '2025-03-04';

const punches_over_two_days = (times: string[]): PunchRecord[] =>
  times.map((time, at) => ({ id: at + 1, user_id: '7', timestamp: time.startsWith('+1 ') ? `${next_day} ${time.slice(3)}` : `${day} ${time}`, punch: 0 }));

type Later = {
  name: string;
  times: string[];
  plan: ScheduleEntry | null;
  status: 'APPROVED' | 'MODIFIED' | 'REJECTED';
  decision: [number, number];
  stored_after: number[];
  // the times the owner's modification set, in place of its punches' own
  owner_times?: [string, string];
  // a finalized pay period holds the day
  finalized?: true;
  // each session's check-in and check-out times and its punches' places, or
  // "as undecided": the day is back in review, paired as if never decided
  sessions: [string | null, string | null, number[]][] | 'as undecided';
};

const later: Later[] = [
  {
    name: 'punches before and after an approved day are not paired across it',
    times: ['08:00:00', '10:00:00', '11:00:00', '23:00:00', '23:30:00', '+1 01:00:00'],
    plan: null,
    status: 'APPROVED',
    decision: [2, 3],
    stored_after: [0, 1, 4, 5],
    sessions: [
      ['08:00:00', '10:00:00', [0, 1]],
      ['11:00:00', '23:00:00', [2, 3]],
      ['23:30:00', '01:00:00', [4, 5]],
    ],
  },
  {
    name: 'nor across a rejected one',
    times: ['08:00:00', '10:00:00', '11:00:00', '23:00:00', '23:30:00', '+1 01:00:00'],
    plan: null,
    status: 'REJECTED',
    decision: [2, 3],
    stored_after: [],
    sessions: [
      ['08:00:00', '10:00:00', [0, 1]],
      ['11:00:00', '23:00:00', [2, 3]],
      ['23:30:00', '01:00:00', [4, 5]],
    ],
  },
  {
    name: 'punches added inside a rejected day after the decision are paired apart',
    times: ['09:00:00', '10:00:00', '14:00:00', '21:00:00'],
    plan: null,
    status: 'REJECTED',
    decision: [0, 3],
    stored_after: [1, 2],
    sessions: [
      ['09:00:00', '21:00:00', [0, 3]],
      ['10:00:00', '14:00:00', [1, 2]],
    ],
  },
  {
    name: 'punches inside a rejected day stored before the decision stay with it',
    times: ['09:00:00', '10:00:00', '14:00:00', '21:00:00'],
    plan: null,
    status: 'REJECTED',
    decision: [0, 3],
    stored_after: [],
    sessions: [['09:00:00', '21:00:00', [0, 1, 2, 3]]],
  },
  {
    name: 'a punch added inside an approved day after the decision puts the day back in review',
    times: ['06:00:00', '12:00:00', '20:00:00'],
    plan: on_call,
    status: 'APPROVED',
    decision: [0, 2],
    stored_after: [1],
    sessions: 'as undecided',
  },
  {
    name: 'and inside a modified day',
    times: ['06:00:00', '12:00:00', '20:00:00'],
    plan: on_call,
    status: 'MODIFIED',
    decision: [0, 2],
    stored_after: [1],
    sessions: 'as undecided',
  },
  {
    name: "a second terminal's press beside an approved check-in, stored after the decision, changes nothing",
    times: ['06:00:00', '06:00:40', '20:00:00'],
    plan: on_call,
    status: 'APPROVED',
    decision: [0, 2],
    stored_after: [1],
    sessions: [['06:00:00', '20:00:00', [0, 1, 2]]],
  },
  {
    name: 'of two near-duplicate punches the one an approved day holds stays, before its check-in',
    times: ['05:59:20', '06:00:00', '18:30:00'],
    plan: ten_hours,
    status: 'APPROVED',
    decision: [1, 2],
    stored_after: [0],
    sessions: [['06:00:00', '18:30:00', [1, 2]]],
  },
  {
    name: 'and after its check-out',
    times: ['06:00:00', '18:30:00', '18:31:10'],
    plan: ten_hours,
    status: 'APPROVED',
    decision: [0, 1],
    stored_after: [2],
    sessions: [['06:00:00', '18:30:00', [0, 1]]],
  },
  {
    name: 'nor inside an approved day of a finalized pay period',
    times: ['06:00:00', '12:00:00', '20:00:00'],
    plan: on_call,
    status: 'APPROVED',
    decision: [0, 2],
    stored_after: [1],
    finalized: true,
    sessions: [['06:00:00', '20:00:00', [0, 1, 2]]],
  },
  {
    name: "a modified day shows the owner's times",
    times: ['09:40:00', '17:00:00'],
    plan: null,
    status: 'MODIFIED',
    decision: [0, 1],
    stored_after: [],
    owner_times: ['09:00:00', '17:00:00'],
    sessions: [['09:00:00', '17:00:00', [0, 1]]],
  },
  {
    name: "a shift whose punches lie around a decided session builds no session around it, as the engine's planned pass builds none",
    times: ['07:00:00', '10:00:00', '14:00:00', '18:00:00'],
    plan: ten_hours,
    status: 'APPROVED',
    decision: [1, 2],
    stored_after: [],
    sessions: [
      ['07:00:00', null, [0]],
      ['10:00:00', '14:00:00', [1, 2]],
      ['18:00:00', null, [3]],
    ],
  },
];

// By the script pairing, and by the pairing module as the pages pair once it
// is loaded.
describe.each(['script', 'module'])('what comes after a decision, paired by the %s', (by) => {
  const shown = (sessions: ReturnType<typeof pair_records_into_sessions>) =>
    sessions.map((session) => [session.checkIn?.slice(11) ?? null, session.checkOut?.slice(11) ?? null, session.records.map((record) => record.id - 1)]);
  afterEach(() => use_session_core_exports(null));

  for (const c of later) {
    test(c.name, () => {
      if (by === 'module') use_session_core_exports(new WebAssembly.Instance(new WebAssembly.Module(moduleBytes), {}).exports as unknown as SessionCoreExports);
      const records = punches_over_two_days(c.times);
      const schedule = c.plan ? new Map([[schedule_key('7', day), c.plan]]) : null;
      const decision: DecidedSession = {
        ...decided(c.decision[0], c.decision[1], records),
        review_status: c.status,
        stored_after: c.stored_after.map((at) => records[at].id),
        in_finalized_period: c.finalized === true,
      };
      if (c.owner_times) [decision.check_in, decision.check_out] = c.owner_times.map((time) => `${day} ${time}`);
      const sessions = pair_records_into_sessions(records, schedule, 0, default_business_day, [decision]);
      if (c.sessions === 'as undecided') expect(sessions).toEqual(pair_records_into_sessions(records, schedule, 0, default_business_day, []));
      else expect(shown(sessions)).toEqual(c.sessions);
      if (c.owner_times) expect(sessions[0].totalMinutes).toBe(480);
      // A rejected session counts no minutes, whatever its span.
      if (c.status === 'REJECTED') expect(sessions.filter((session) => session.rejected).map((session) => session.totalMinutes)).toEqual([0]);
    });
  }
});
