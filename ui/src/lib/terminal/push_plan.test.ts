import { describe, expect, test } from 'vitest';
import type { DeviceUserMapping, UserRecord, UserSyncState } from '../statements/terminal/shapes';
import { user_push_fingerprint } from './fingerprint';
import {
  check_push_user_id,
  find_terminal_uid_collisions,
  has_leading_zero_id,
  name_too_long_for_terminal,
  normalise_terminal_user_names,
  split_pushable_users,
  to_terminal_user_record,
  type PushEmployee,
} from './push_checks';
import { plan_user_push } from './push_plan';

const serial = 'PLAN1';

function employee(uid: number, user_id: string, extra: Partial<PushEmployee> = {}): PushEmployee {
  return { uid, user_id, name: `E${uid}`, privilege: 0, password: '', group_id: '', card: 0, source: 'local', needs_push: 1, deleted_at: null, ...extra };
}

function on_terminal(slot: number, person: PushEmployee, extra: Partial<UserRecord> = {}): UserRecord {
  return { ...to_terminal_user_record(person), uid: slot, ...extra };
}

function mapping(slot: number, person: PushEmployee | null, extra: Partial<DeviceUserMapping> = {}): DeviceUserMapping {
  return {
    device_serial: serial,
    device_uid: slot,
    device_user_id: String(person?.user_id ?? ''),
    canonical_uid: person?.uid ?? null,
    status: 'linked',
    match_method: 'exact_user_id',
    first_seen_at: '',
    last_seen_at: '',
    canonical_user_id: person?.user_id ?? null,
    ...extra,
  };
}

function pushed(person: PushEmployee, slot: number): UserSyncState {
  return {
    device_serial: serial,
    canonical_uid: person.uid,
    device_uid: slot,
    last_pushed_hash: user_push_fingerprint(person),
    last_pushed_at: null,
    status: 'success',
    last_error: '',
    updated_at: '',
  };
}

// One employee against one terminal: what the plan makes of it.
type Case = {
  name: string;
  person: PushEmployee;
  users?: UserRecord[];
  mappings?: DeviceUserMapping[];
  states?: UserSyncState[];
  width?: number | null;
  expect: { action: string; slot?: number } | { reason: string } | 'nothing';
};

const amal = employee(5, '1001');
const gone = employee(6, '1002', { deleted_at: '2026-01-01 00:00:00' });
const letters = employee(7, 'A12');
const big = employee(8, '4294967296');
const zeros = employee(9, '007');
const long = employee(10, '1010', { name: 'Mohammed Abdullah Al-Salem Hadda' });
const blank = employee(11, '1011', { name: 'NN-1011', source: 'device', needs_push: 0 });

const cases: Case[] = [
  { name: 'deleted with a mapped slot holding it', person: gone, users: [on_terminal(3, gone)], mappings: [mapping(3, gone)], expect: { action: 'delete', slot: 3 } },
  { name: 'deleted with a mapping whose slot is empty', person: gone, mappings: [mapping(3, gone)], expect: 'nothing' },
  { name: 'deleted without a mapping', person: gone, users: [on_terminal(6, gone)], expect: 'nothing' },
  { name: 'its mapping waits for review', person: amal, users: [on_terminal(3, amal)], mappings: [mapping(3, amal, { status: 'needs_review' })], expect: { reason: 'users.push.identity_review' } },
  { name: 'unmapped, its number waits for review', person: amal, mappings: [mapping(4, null, { device_user_id: '1001', status: 'needs_review' })], expect: { reason: 'users.push.identity_review' } },
  { name: 'letters in the number', person: letters, expect: { reason: 'users.push.non_numeric_id' } },
  { name: 'number above 32 bits', person: big, expect: { reason: 'users.push.id_too_large' } },
  { name: 'letters already in its slot', person: letters, users: [on_terminal(2, letters)], mappings: [mapping(2, letters)], expect: 'nothing' },
  { name: 'leading zeros, short record', person: zeros, width: 28, expect: { reason: 'users.push.leading_zero_skipped' } },
  { name: 'leading zeros, width unknown', person: zeros, width: null, expect: { reason: 'users.push.leading_zero_skipped' } },
  { name: 'leading zeros, long record', person: zeros, width: 72, expect: { action: 'push', slot: 9 } },
  { name: 'leading zeros already in its slot', person: zeros, width: 28, users: [on_terminal(4, zeros)], mappings: [mapping(4, zeros)], expect: 'nothing' },
  { name: 'unchanged and pushed', person: amal, users: [on_terminal(3, amal)], mappings: [mapping(3, amal)], states: [pushed(amal, 3)], expect: { action: 'skip', slot: 3 } },
  { name: 'unchanged but never pushed', person: amal, users: [on_terminal(3, amal)], mappings: [mapping(3, amal)], expect: { action: 'record', slot: 3 } },
  { name: 'unchanged, its last write failed', person: amal, users: [on_terminal(3, amal)], mappings: [mapping(3, amal)], states: [{ ...pushed(amal, 3), last_pushed_hash: '', status: 'failed' }], expect: { action: 'record', slot: 3 } },
  { name: 'a blank name read back as its stand-in', person: blank, users: normalise_terminal_user_names([on_terminal(3, blank, { name: '' })]), mappings: [mapping(3, blank)], expect: { action: 'record', slot: 3 } },
  { name: 'a blank name on the terminal, the employee named since', person: { ...blank, name: 'Huda' }, users: normalise_terminal_user_names([on_terminal(3, blank, { name: '' })]), mappings: [mapping(3, blank)], states: [pushed(blank, 3)], expect: { action: 'push', slot: 3 } },
  { name: 'pushed but changed on the terminal', person: amal, users: [on_terminal(3, amal, { name: 'Other' })], mappings: [mapping(3, amal)], states: [pushed(amal, 3)], expect: { action: 'push', slot: 3 } },
  { name: 'a long name the long record cut, pushed', person: long, width: 72, users: [on_terminal(3, long, { name: 'Mohammed Abdullah Al-Sal' })], mappings: [mapping(3, long)], states: [pushed(long, 3)], expect: { action: 'skip', slot: 3 } },
  { name: 'a long name the short record cut, pushed', person: long, width: 28, users: [on_terminal(3, long, { name: 'Mohammed' })], mappings: [mapping(3, long)], states: [pushed(long, 3)], expect: { action: 'skip', slot: 3 } },
  { name: 'the short cut on a long record is an edit', person: long, width: 72, users: [on_terminal(3, long, { name: 'Mohammed' })], mappings: [mapping(3, long)], states: [pushed(long, 3)], expect: { action: 'push', slot: 3 } },
  { name: 'mapped slot holds another number', person: amal, users: [on_terminal(3, employee(40, '4000'))], mappings: [mapping(3, amal)], expect: { reason: 'users.push.uid_collision_device' } },
  { name: 'mapped slot gone from the terminal', person: amal, mappings: [mapping(3, amal)], expect: { action: 'push', slot: 3 } },
  { name: 'own uid free', person: amal, users: [on_terminal(1, employee(40, '4000'))], expect: { action: 'push', slot: 5 } },
  { name: 'own uid taken', person: amal, users: [on_terminal(1, employee(40, '4000')), on_terminal(5, employee(41, '4100'))], expect: { action: 'push', slot: 2 } },
  { name: 'own uid beyond the last slot', person: employee(70000, '1001'), expect: { action: 'push', slot: 1 } },
];

describe('push plan', () => {
  test.each(cases)('$name', (row) => {
    const plan = plan_user_push([row.person], row.users ?? [], row.mappings ?? [], row.states ?? [], row.width ?? null);
    if (row.expect === 'nothing') {
      expect(plan).toEqual({ items: [], skipped: [] });
    } else if ('reason' in row.expect) {
      expect(plan.items).toEqual([]);
      expect(plan.skipped).toEqual([{ user: row.person, reason: row.expect.reason }]);
    } else {
      expect(plan.skipped).toEqual([]);
      expect(plan.items).toEqual([
        { user: row.person, slot: row.expect.slot, action: row.expect.action, desired_hash: user_push_fingerprint(row.person) },
      ]);
    }
  });

  test('free slots are handed out in the order of the employees', () => {
    const occupied = [1, 2, 4].map((slot) => on_terminal(slot, employee(100 + slot, String(100 + slot))));
    const first = employee(2, '11', { name: 'Adel' });
    const second = employee(4, '12', { name: 'Badr' });
    const third = employee(3, '13', { name: 'Dana' });
    const plan = plan_user_push([first, second, third], occupied, [], []);
    expect(plan.items.map((item) => [item.user.name, item.slot])).toEqual([
      ['Adel', 3],
      ['Badr', 5],
      ['Dana', 6],
    ]);
  });

  test('with every slot taken an unmapped employee has nowhere to go', () => {
    const full: UserRecord[] = [];
    for (let slot = 1; slot <= 65535; slot += 1) full.push({ uid: slot, user_id: String(slot), name: '', privilege: 0, password: '', group_id: '', card: 0 });
    const newcomer = employee(3, '70000');
    const plan = plan_user_push([newcomer], full, [], []);
    expect(plan).toEqual({ items: [], skipped: [{ user: newcomer, reason: 'users.push.no_free_uid' }] });
  });
});

describe('push checks', () => {
  test.each([
    [' 1001 ', null],
    ['0', null],
    ['4294967295', null],
    ['4294967296', 'users.push.id_too_large'],
    ['', 'users.push.non_numeric_id'],
    ['12a', 'users.push.non_numeric_id'],
    ['-5', 'users.push.non_numeric_id'],
  ])('user number %j', (number, reason) => {
    expect(check_push_user_id(employee(1, number))).toBe(reason);
  });

  test('no employee cannot be pushed', () => {
    expect(check_push_user_id(null)).toBe('users.push.non_numeric_id');
  });

  test.each([
    ['007', true],
    [' 07 ', true],
    ['0', false],
    ['70', false],
  ])('leading zero in %j', (number, expected) => {
    expect(has_leading_zero_id(employee(1, number))).toBe(expected);
  });

  test.each([
    ['Abcdefgh', false],
    [' Abcdefgh ', false],
    ['Abcdefghi', true],
    ['سالمة', true],
    ['سالم', false],
  ])('name %j too long: %s', (name, expected) => {
    expect(name_too_long_for_terminal(name)).toBe(expected);
  });

  test('the terminal record carries the name the terminal will keep', () => {
    const person = employee(4, '12', { name: ' Mohammed Abdullah Al-Salem Hadda ' });
    expect(to_terminal_user_record(person, 72).name).toBe('Mohammed Abdullah Al-Sal');
    expect(to_terminal_user_record(person, 28).name).toBe('Mohammed');
    expect(to_terminal_user_record(person).name).toBe('Mohammed Abdullah Al-Salem Hadda');
  });

  test.each([
    ['NN-1011', ''],
    [' NN-3 ', ''],
    ['NN-', 'NN-'],
    ['NN-12a', 'NN-12a'],
    ['Amal NN-12', 'Amal NN-12'],
  ])('the stand-in of a blank name is written blank: %j', (name, written) => {
    expect(to_terminal_user_record(employee(4, '1011', { name })).name).toBe(written);
  });

  test('the terminal record trims the number and fills what is absent', () => {
    expect(to_terminal_user_record({ uid: 4, user_id: ' 12 ', name: 'Amal', privilege: 14, password: null, group_id: null, card: null })).toEqual({
      uid: 4, user_id: '12', name: 'Amal', privilege: 14, password: '', group_id: '', card: 0,
    });
  });

  test('pushable and skipped keep the order given', () => {
    const list = [employee(1, '1'), employee(2, '2', { deleted_at: 'x' }), employee(3, 'x'), employee(4, '4')];
    const { pushable, skipped } = split_pushable_users(list);
    expect(pushable.map((user) => user.uid)).toEqual([1, 4]);
    expect(skipped.map(({ user, reason }) => [user.uid, reason])).toEqual([
      [2, 'users.push.skipped_deleted'],
      [3, 'users.push.non_numeric_id'],
    ]);
  });

  test('a uid the terminal uses for another number collides', () => {
    const same = employee(1, '1');
    const other = employee(2, '2');
    const free = employee(3, '3');
    const occupant = on_terminal(2, employee(9, '99'));
    expect(find_terminal_uid_collisions([same, other, free], [on_terminal(1, same), occupant])).toEqual([{ user: other, occupant }]);
  });

  test.each([
    [{ user_id: '1003', name: '' }, 'NN-1003'],
    [{ user_id: '1003', name: '   ' }, 'NN-1003'],
    [{ user_id: '', name: '' }, 'NN-9'],
    [{ user_id: ' ', name: '' }, 'NN-9'],
    [{ user_id: '1003', name: '  Amal ' }, 'Amal'],
  ])('terminal user %o is named %s', (user, name) => {
    const [named] = normalise_terminal_user_names([{ uid: 9, privilege: 0, password: '', group_id: '', card: 0, ...user }]);
    expect(named.name).toBe(name);
  });
});
