// @vitest-environment node
// Days the administrator decided keep their punches together whatever is
// planned afterwards, as the engine keeps them: an approved unplanned day
// then planned, and an approved day given a third punch and another shift.
import { describe, expect, test } from 'vitest';
import { default_business_day } from './business_day';
import type { DecidedSession } from './decided_pairing';
import { pair_records_into_sessions, schedule_key, type PunchRecord, type ScheduleEntry } from './pairing';

const on_call: ScheduleEntry = { shiftName: 'On-call', startTime: '08:00', endTime: '20:00', marginMinutes: 60, breakMinutes: 0, roundingRule: 'none' };
const nine_to_nine: ScheduleEntry = { shiftName: 'Nine to nine', startTime: '09:00', endTime: '21:00', marginMinutes: 60, breakMinutes: 0, roundingRule: 'none' };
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
