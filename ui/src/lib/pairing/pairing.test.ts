// @vitest-environment node
import { afterEach, describe, expect, test } from 'vitest';
import { default_business_day, type BusinessDaySettings } from './business_day';
import { pair_records_into_sessions, round_punch_time, schedule_key, shift_hours, type InterfaceSession, type PunchRecord } from './pairing';
import { use_session_core_exports, type SessionCoreExports, type SessionCoreRequest } from './session_core';
import { goldenCases, moduleBytes } from './golden_cases';
import { count_record_anomalies, detect_record_anomalies } from '../anomalies';

// The real module, recording every request it is given; `reply` may replace
// its answer with a text of the test's own.
function recordingModule(reply?: (request: SessionCoreRequest) => unknown) {
  const real = new WebAssembly.Instance(new WebAssembly.Module(moduleBytes), {}).exports as unknown as SessionCoreExports;
  const requests: SessionCoreRequest[] = [];
  const module: SessionCoreExports = {
    memory: real.memory,
    sc_alloc: real.sc_alloc,
    sc_free: real.sc_free,
    sc_compute: (address, length, cell) => {
      const request = JSON.parse(new TextDecoder().decode(new Uint8Array(real.memory.buffer, address, length)));
      requests.push(request);
      if (!reply) return real.sc_compute(address, length, cell);
      const bytes = new TextEncoder().encode(JSON.stringify(reply(request)));
      const block = real.sc_alloc(bytes.length) >>> 0;
      new Uint8Array(real.memory.buffer, block, bytes.length).set(bytes);
      new DataView(real.memory.buffer).setUint32(cell, bytes.length, true);
      return block;
    },
  };
  use_session_core_exports(module);
  return requests;
}

afterEach(() => use_session_core_exports(null));

let nextId = 1;
const row = (timestamp: string, extra: Partial<PunchRecord> = {}): PunchRecord => ({
  id: nextId++,
  user_id: '7',
  timestamp,
  punch: 0,
  source: 'device',
  ...extra,
});

const brief = (sessions: InterfaceSession[]) =>
  sessions.map((s) => ({
    user_id: s.user_id,
    checkIn: s.checkIn,
    checkOut: s.checkOut,
    totalMinutes: s.totalMinutes,
    sessionDate: s.sessionDate,
    ids: s.records.map((r) => r.id),
  }));
const asSet = (sessions: InterfaceSession[]) => brief(sessions).map((s) => JSON.stringify(s)).sort();

const clock = (minutes: number) => `${String(Math.floor(minutes / 60)).padStart(2, '0')}:${String(minutes % 60).padStart(2, '0')}`;

describe('path choice and request', () => {
  test('a schedule map without settings never calls the module; settings do, with the default values', () => {
    const requests = recordingModule();
    const rows = [row('2024-03-01 08:00:00'), row('2024-03-01 17:00:00', { punch: 1 })];
    // Another employee's plan: these punches are left to the business-day pairing.
    const schedule = { [schedule_key('8', '2024-03-01')]: { startTime: '08:00', endTime: '17:00' } };
    expect(pair_records_into_sessions(rows, schedule)).toHaveLength(1);
    expect(requests).toHaveLength(0);

    pair_records_into_sessions(rows, schedule, 0, { ...default_business_day });
    pair_records_into_sessions(rows, new Map());
    expect(requests).toHaveLength(2);
    const { punches, ...options } = requests[0];
    expect(punches).toEqual(rows.map(({ id, user_id, timestamp, punch }) => ({ id, user_id, timestamp, punch })));
    expect(options).toEqual({
      rounding_minutes: 0,
      max_session_hours: 21,
      business_day_start_minutes: 540,
      business_day_end_minutes: 240,
      capture_buffer_minutes: 60,
      max_session_minutes: 1260,
      records_as_ids: true,
    });
    const { punches: _, ...plain } = requests[1];
    expect(plain).toEqual({ rounding_minutes: 0, max_session_hours: 11, records_as_ids: true });

    // A planned day's punches are paired by its shift alone, labelled with it.
    const own = { [schedule_key('7', '2024-03-01')]: { startTime: '08:00', endTime: '17:00' } };
    for (const settings of [undefined, { ...default_business_day }]) {
      expect(pair_records_into_sessions(rows, own, 0, settings)[0].scheduled).toBe(own['7|2024-03-01']);
    }
    expect(requests).toHaveLength(2);
  });

  test('a reply session with no known id is dropped', () => {
    const rows = [row('2024-03-01 08:00:00')];
    recordingModule(() => [
      { minutes: null, user_id: '7', session_date: '2024-03-01', records: [999], check_in: 'x', check_out: null, overnight: false, missing_in: false, missing_out: true, needs_admin_review: false },
      { minutes: null, user_id: '7', session_date: '2024-03-01', records: [rows[0].id], check_in: rows[0].timestamp, check_out: null, overnight: false, missing_in: false, missing_out: true, needs_admin_review: false },
    ]);
    const sessions = pair_records_into_sessions(rows);
    expect(sessions).toHaveLength(1);
    expect(sessions[0].records[0]).toBe(rows[0]);
  });

  test('a lone manual check-out is check-out only on both paths', () => {
    const rows = [row('2024-03-01 17:00:00', { punch: 1, source: 'manual' })];
    const script = pair_records_into_sessions(rows);
    recordingModule();
    const viaModule = pair_records_into_sessions(rows);
    for (const sessions of [script, viaModule]) {
      expect(sessions).toHaveLength(1);
      expect(sessions[0]).toMatchObject({ checkIn: null, checkOut: '2024-03-01 17:00:00', missingIn: true, sessionDate: '2024-03-01' });
      expect(sessions[0].missingOut).toBeUndefined();
    }
  });

  test('an unpaired check-in is flagged for review on the module path only', () => {
    const rows = [row('2024-03-01 08:00:00'), row('2024-03-01 20:00:00')];
    const script = pair_records_into_sessions(rows);
    recordingModule();
    const viaModule = pair_records_into_sessions(rows);
    expect(brief(script)).toEqual(brief(viaModule));
    expect(script.map((s) => s.needsAdminReview)).toEqual([undefined, undefined]);
    expect(viaModule.map((s) => s.needsAdminReview)).toEqual([true, undefined]);
  });

  test('golden cases the script can express pair alike on both paths', () => {
    const expressible = goldenCases.filter(
      ({ request }) =>
        request.max_session_minutes === undefined &&
        request.max_session_hours === 11 &&
        request.punches.every((p) => /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/.test(p.timestamp)),
    );
    expect(expressible.length).toBeGreaterThanOrEqual(10);
    for (const { name, request } of expressible) {
      const rows = request.punches.map((p) => ({ ...p, source: 'device' }));
      const settings: BusinessDaySettings | undefined =
        request.business_day_start_minutes === undefined
          ? undefined
          : {
              shopOpenTime: clock(request.business_day_start_minutes),
              shopCloseTime: clock(request.business_day_end_minutes ?? 0),
              captureBufferMinutes: request.capture_buffer_minutes ?? 60,
            };
      use_session_core_exports(null);
      const script = pair_records_into_sessions(rows, undefined, request.rounding_minutes, settings);
      recordingModule();
      const viaModule = pair_records_into_sessions(rows, undefined, request.rounding_minutes, settings);
      expect(asSet(script), name).toEqual(asSet(viaModule));
    }
  });

  test('a trapping module falls back to the script', () => {
    const rows = [row('2024-03-01 08:00:00'), row('2024-03-01 17:00:00')];
    const expected = brief(pair_records_into_sessions(rows));
    use_session_core_exports({
      memory: new WebAssembly.Memory({ initial: 1 }),
      sc_alloc: () => 8,
      sc_free: () => {},
      sc_compute: () => {
        throw new WebAssembly.RuntimeError('unreachable');
      },
    });
    const original = console.error;
    console.error = () => {};
    try {
      expect(brief(pair_records_into_sessions(rows))).toEqual(expected);
    } finally {
      console.error = original;
    }
  });
});

describe('script pairing', () => {
  test('08:00, 08:01 and 17:00 give one session; the near-duplicate is left out', () => {
    const rows = [row('2024-03-01 08:00:00'), row('2024-03-01 08:01:00'), row('2024-03-01 17:00:00')];
    const [session, ...rest] = pair_records_into_sessions(rows);
    expect(rest).toHaveLength(0);
    expect(session).toMatchObject({ checkIn: '2024-03-01 08:00:00', checkOut: '2024-03-01 17:00:00', totalMinutes: 540 });
    expect(session.records.map((r) => r.id)).toEqual([rows[0].id, rows[2].id]);
  });

  const overnight = [
    { name: '22:00 to 05:00 joins', from: '22:00', to: '05:00', schedule: false, joined: true },
    { name: '13:30 to 00:30 does not join', from: '13:30', to: '00:30', schedule: false, joined: false },
    // Only 00:30 lies in the night shift's window (21:00 to 07:00): the shift pairs it alone.
    { name: '13:30 to 00:30 stays apart on an overnight shift', from: '13:30', to: '00:30', schedule: true, joined: false },
    { name: '20:00 to 07:30 never joins', from: '20:00', to: '07:30', schedule: true, joined: false },
  ];
  test.each(overnight)('$name', ({ from, to, schedule, joined }) => {
    const rows = [row(`2024-03-01 ${from}:00`), row(`2024-03-02 ${to}:00`, { punch: 1 })];
    const map = schedule ? { '7|2024-03-01': { startTime: '22:00', endTime: '06:00' } } : undefined;
    const sessions = pair_records_into_sessions(rows, map);
    expect(sessions).toHaveLength(joined ? 1 : 2);
    if (joined) expect(sessions[0]).toMatchObject({ checkOut: rows[1].timestamp, sessionDate: '2024-03-01' });
  });

  test('07:00, 12:00 and 20:00 exceed 11 hours and pair two by two', () => {
    const rows = [row('2024-03-01 07:00:00'), row('2024-03-01 12:00:00'), row('2024-03-01 20:00:00')];
    expect(brief(pair_records_into_sessions(rows))).toEqual([
      { user_id: '7', checkIn: rows[0].timestamp, checkOut: rows[1].timestamp, totalMinutes: 300, sessionDate: '2024-03-01', ids: [rows[0].id, rows[1].id] },
      { user_id: '7', checkIn: rows[2].timestamp, checkOut: null, totalMinutes: null, sessionDate: '2024-03-01', ids: [rows[2].id] },
    ]);
  });

  test('rounding reaches the session records, never the caller rows', () => {
    const rows = [row('2024-03-01 23:53:10'), row('2024-03-05T08:07:45', { user_id: '8' })];
    const copies = structuredClone(rows);
    const sessions = pair_records_into_sessions(rows, undefined, 15);
    expect(sessions.map((s) => s.records[0].timestamp)).toEqual(['2024-03-02 00:00:10', '2024-03-05 08:00:45']);
    expect(sessions.map((s) => s.sessionDate)).toEqual(['2024-03-02', '2024-03-05']);
    expect(rows).toEqual(copies);
  });

  test.each([
    ['2024-03-01 08:07:45', 15, '2024-03-01 08:00:45'],
    ['2024-03-01T08:07:45', 15, '2024-03-01 08:00:45'],
    ['2024-03-01 08:07', 15, '2024-03-01 08:00:'],
    ['2024-12-31 23:55:00', 10, '2025-01-01 00:00:00'],
    ['2024-03-01 08:05:00', 10, '2024-03-01 08:10:00'],
    ['2024-03-01 08:05:00', 0, '2024-03-01 08:05:00'],
  ])('rounding %s to %i gives %s', (text, minutes, expected) => {
    expect(round_punch_time(text, minutes)).toBe(expected);
  });

  test('odd texts return normally on every option', () => {
    const odd = ['', 'garbage', '2024-13-45 99:99:99', '2024-03-01', '2024-03-01 8:0', '  2024-03-01 08:00:00 '];
    const rows = odd.map((text, index) => row(text, { user_id: String(index % 2) }));
    for (const settings of [undefined, { ...default_business_day }]) {
      for (const rounding of [0, 15]) {
        const sessions = pair_records_into_sessions(rows, { '0|2024-03-01': { startTime: '22:00', endTime: '06:00' } }, rounding, settings);
        expect(sessions.flatMap((s) => s.records)).toHaveLength(rows.length);
      }
    }
  });

  test('with business-day settings punches group by business day', () => {
    const rows = [row('2024-03-01 20:00:00'), row('2024-03-02 02:30:00', { punch: 1 })];
    const [session, ...rest] = pair_records_into_sessions(rows, undefined, 0, { ...default_business_day });
    expect(rest).toHaveLength(0);
    expect(session).toMatchObject({ sessionDate: '2024-03-01', totalMinutes: 390 });
  });
});

describe('a night shift ending outside every business day', () => {
  // Business days from 07:00 to 03:00 the next morning: 06:00 lies in none.
  // A planned shift pairs the punches its window (an hour either side) holds;
  // the module is handed only the others.
  const shop: BusinessDaySettings = { shopOpenTime: '08:00', shopCloseTime: '02:00', captureBufferMinutes: 60 };
  const night = { startTime: '22:00', endTime: '06:00' };
  const day = { startTime: '08:00', endTime: '17:00' };
  const friday = '2026-12-11';
  const saturday = '2026-12-12';
  const cases = [
    {
      name: 'a night shift joins 22:00 and 06:00 into one session of its date',
      punches: ['2026-12-11 22:00:00', '2026-12-12 06:00:00'],
      shift: night,
      unplanned: [],
      sessions: [{ checkIn: '2026-12-11 22:00:00', checkOut: '2026-12-12 06:00:00', totalMinutes: 480, sessionDate: friday }],
    },
    {
      name: 'without a shift 22:00 and 06:00 stay apart',
      punches: ['2026-12-11 22:00:00', '2026-12-12 06:00:00'],
      shift: undefined,
      unplanned: [0, 1],
      sessions: [
        { checkIn: '2026-12-11 22:00:00', checkOut: null, totalMinutes: null, sessionDate: friday },
        { checkIn: '2026-12-12 06:00:00', checkOut: null, totalMinutes: null, sessionDate: saturday },
      ],
    },
    {
      name: 'a day shift leaves 06:00 apart after a full day',
      punches: ['2026-12-11 08:00:00', '2026-12-11 17:00:00', '2026-12-12 06:00:00'],
      shift: day,
      unplanned: [2],
      sessions: [
        { checkIn: '2026-12-11 08:00:00', checkOut: '2026-12-11 17:00:00', totalMinutes: 540, sessionDate: friday },
        { checkIn: '2026-12-12 06:00:00', checkOut: null, totalMinutes: null, sessionDate: saturday },
      ],
    },
    {
      // 18:00 lies before the night's window: 06:00 is the shift's check-out
      // alone, after the window's middle (02:00).
      name: 'a night shift takes 06:00 alone when the punch before lies outside its window',
      punches: ['2026-12-11 18:00:00', '2026-12-12 06:00:00'],
      shift: night,
      unplanned: [0],
      sessions: [
        { checkIn: '2026-12-11 18:00:00', checkOut: null, totalMinutes: null, sessionDate: friday },
        { checkIn: null, checkOut: '2026-12-12 06:00:00', totalMinutes: null, sessionDate: friday },
      ],
    },
  ];
  test.each(cases)('$name, on both paths', ({ punches, shift, unplanned, sessions }) => {
    const rows = punches.map((timestamp, index) => row(timestamp, { punch: index % 2 }));
    const schedule = new Map(shift ? [[schedule_key('7', friday), shift]] : []);
    // Another employee's punches beside them: his pairing never changes.
    const other = [row('2026-12-11 09:00:00', { user_id: '8' }), row('2026-12-11 17:00:00', { user_id: '8', punch: 1 })];
    const script = pair_records_into_sessions([...rows, ...other], schedule, 0, shop);
    const requests = recordingModule();
    const viaModule = pair_records_into_sessions([...rows, ...other], schedule, 0, shop);
    expect(requests[0].punches.map((p) => p.id).sort((a, b) => a - b)).toEqual([...unplanned.map((at) => rows[at].id), ...other.map((r) => r.id)]);
    for (const paired of [script, viaModule]) {
      const own = paired.filter((s) => s.user_id === '7');
      expect(own.map(({ checkIn, checkOut, totalMinutes, sessionDate }) => ({ checkIn, checkOut, totalMinutes, sessionDate }))).toEqual(sessions);
      expect(own.map((s) => s.missingOut === true)).toEqual(sessions.map((s) => s.checkIn !== null && s.checkOut === null));
      expect(brief(paired.filter((s) => s.user_id === '8'))).toEqual([
        { user_id: '8', checkIn: other[0].timestamp, checkOut: other[1].timestamp, totalMinutes: 480, sessionDate: friday, ids: other.map((r) => r.id) },
      ]);
      const missing = count_record_anomalies(detect_record_anomalies(rows, 5, paired, schedule, new Date('2027-01-01T00:00:00Z'), shop)).missing_punch;
      expect(missing).toBe(sessions.filter((s) => s.checkOut === null).length);
      expect(own.filter((s) => s.byShift).map((s) => s.scheduled)).toEqual(own.filter((s) => s.byShift).map(() => shift));
      expect(own.filter((s) => s.byShift).flatMap((s) => s.records.map((r) => r.id)).length).toBe(rows.length - unplanned.length);
    }
  });
});

describe('stored times in both spellings', () => {
  // USB files store a "T" between date and time, the terminal and the
  // correction dialog a blank: both name the same moment.
  const cases = [
    {
      name: 'a "T" check-in with a corrected blank check-out',
      punches: [['7', '2025-03-10 17:00:00'], ['7', '2025-03-10T08:00:00']],
      sessions: [['7', '2025-03-10T08:00:00', '2025-03-10 17:00:00', 540]],
    },
    {
      name: 'a blank check-in with a "T" check-out',
      punches: [['7', '2025-03-10T17:00:00'], ['7', '2025-03-10 08:00:00']],
      sessions: [['7', '2025-03-10 08:00:00', '2025-03-10T17:00:00', 540]],
    },
    {
      name: 'a blank near-duplicate after a "T" check-in is the one left out',
      punches: [['7', '2025-03-10 08:01:00'], ['7', '2025-03-10 17:00:00'], ['7', '2025-03-10T08:00:00']],
      sessions: [['7', '2025-03-10T08:00:00', '2025-03-10 17:00:00', 540]],
    },
    {
      name: 'sessions of several employees follow the moment of their check-in',
      punches: [['8', '2025-03-10 09:00:00'], ['8', '2025-03-10T18:00:00'], ['9', '2025-03-10T08:30:00'], ['7', '2025-03-10T08:00:00'], ['7', '2025-03-10 16:00:00']],
      sessions: [
        ['7', '2025-03-10T08:00:00', '2025-03-10 16:00:00', 480],
        ['9', '2025-03-10T08:30:00', null, null],
        ['8', '2025-03-10 09:00:00', '2025-03-10T18:00:00', 540],
      ],
    },
    {
      name: 'an evening "T" check-in with a blank check-out after midnight',
      punches: [['7', '2025-03-11 05:00:00'], ['7', '2025-03-10T22:00:00']],
      sessions: [['7', '2025-03-10T22:00:00', '2025-03-11 05:00:00', 420]],
    },
  ];
  test.each(cases)('$name, on both paths and with business-day settings', ({ punches, sessions }) => {
    const rows = punches.map(([user_id, timestamp]) => row(timestamp, { user_id }));
    const expected = sessions.map(([user_id, checkIn, checkOut, totalMinutes]) => ({ user_id, checkIn, checkOut, totalMinutes }));
    const shape = (paired: InterfaceSession[]) => paired.map(({ user_id, checkIn, checkOut, totalMinutes }) => ({ user_id, checkIn, checkOut, totalMinutes }));
    for (const settings of [undefined, { ...default_business_day }]) {
      expect(shape(pair_records_into_sessions(rows, undefined, 0, settings))).toEqual(expected);
      recordingModule();
      expect(shape(pair_records_into_sessions(rows, undefined, 0, settings))).toEqual(expected);
      use_session_core_exports(null);
    }
  });
});

test.each([
  ['08:00', '17:00', 9],
  ['22:00', '06:00', 8],
  ['09:00', '09:00', 24],
  ['09:00', '09:20', 0.33],
  ['', '17:00', 0],
])('shift_hours(%s, %s) = %d', (start, end, hours) => {
  expect(shift_hours(start, end)).toBe(hours);
});

describe('the compact module call', () => {
  // The real module, with or without its compact call, counting what it is asked.
  function realModule(compact: boolean) {
    const real = new WebAssembly.Instance(new WebAssembly.Module(moduleBytes), {}).exports as unknown as SessionCoreExports;
    const asked = { json: 0, compact: 0 };
    const module: SessionCoreExports = {
      memory: real.memory,
      sc_alloc: real.sc_alloc,
      sc_free: real.sc_free,
      sc_compute: (...args) => {
        asked.json += 1;
        return real.sc_compute(...args);
      },
    };
    if (compact && real.sc_compute_compact) {
      const compute = real.sc_compute_compact;
      module.sc_compute_compact = (...args) => {
        asked.compact += 1;
        return compute(...args);
      };
    }
    use_session_core_exports(module);
    return asked;
  }

  const clock = (minutes: number) => `${String(Math.floor(minutes / 60)).padStart(2, '0')}:${String(minutes % 60).padStart(2, '0')}`;
  const settings_of = (request: SessionCoreRequest): BusinessDaySettings | undefined =>
    request.business_day_start_minutes === undefined
      ? undefined
      : {
          shopOpenTime: clock(request.business_day_start_minutes),
          shopCloseTime: clock(request.business_day_end_minutes ?? 0),
          captureBufferMinutes: request.capture_buffer_minutes ?? 60,
        };

  test('pairs every golden case as the JSON call does, in the same order, holding the same rows', () => {
    let compared = 0;
    for (const { name, request } of goldenCases) {
      if (request.rounding_minutes !== 0) continue;
      const rows = request.punches.map((p) => ({ ...p, source: 'device' }));
      const settings = settings_of(request);
      realModule(false);
      const by_json = pair_records_into_sessions(rows, undefined, 0, settings);
      const asked = realModule(true);
      const by_compact = pair_records_into_sessions(rows, undefined, 0, settings);
      expect(by_compact, name).toEqual(by_json);
      if (rows.length > 0) expect(asked, name).toEqual({ json: 0, compact: 1 });
      by_compact.forEach((session, s) => session.records.forEach((record, r) => expect(record).toBe(by_json[s].records[r])));
      compared += 1;
    }
    expect(compared).toBeGreaterThanOrEqual(15);
  });

  // Texts beyond ASCII and rounding go by JSON, and still pair as the script does.
  test.each([
    ['an employee number beyond ASCII', [row('2024-03-01 08:00:00', { user_id: 'محمد' }), row('2024-03-01 17:00:00', { user_id: 'محمد' })], 0, null],
    ['a time beyond ASCII', [row('2024-03-01 08:00:00'), row('2024-03-01 17:00:00٫')], 0, null],
    ['rounding', [row('2024-03-01 08:07:00'), row('2024-03-01 17:02:00')], 15, null],
  ])('%s goes by JSON', (_, rows, rounding, settings) => {
    use_session_core_exports(null);
    const script = pair_records_into_sessions(rows, undefined, rounding, settings);
    const asked = realModule(true);
    const paired = pair_records_into_sessions(rows, undefined, rounding, settings);
    expect(asked).toEqual({ json: 1, compact: 0 });
    expect(paired.map((s) => [s.checkIn, s.checkOut, s.sessionDate])).toEqual(script.map((s) => [s.checkIn, s.checkOut, s.sessionDate]));
  });

  test('an employee on several business days and one punch outside them pair alike', () => {
    const settings: BusinessDaySettings = { shopOpenTime: '22:00', shopCloseTime: '06:00', captureBufferMinutes: 60 };
    const rows = [
      row('2024-03-01 21:30:00'),
      row('2024-03-02 05:50:00'),
      row('2024-03-02 12:00:00'),
      row('2024-03-02 22:10:00', { user_id: '8' }),
      row('2024-03-03 06:40:00', { user_id: '8' }),
    ];
    realModule(false);
    const by_json = pair_records_into_sessions(rows, undefined, 0, settings);
    const asked = realModule(true);
    expect(pair_records_into_sessions(rows, undefined, 0, settings)).toEqual(by_json);
    expect(asked).toEqual({ json: 0, compact: 1 });
    expect(by_json.map((s) => s.sessionDate)).toContain('2024-03-01');
  });
});
