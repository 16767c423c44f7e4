// Links each user of one terminal to an employee through the terminal's
// identity mappings: people the register does not know become employees,
// edits made on the terminal are taken over, and what cannot be decided alone
// waits for the administrator.
import { list_employees } from '../statements/employees';
import { open_ui_database } from '../database';
import { OneCall } from '../statements/one_call';
import {
  employee_fields_update,
  find_other_linked_terminal,
  insert_terminal_employees,
  list_device_user_mappings,
  mapping_write,
  mappings_retirement,
  mappings_touch,
} from '../statements/terminal/mappings';
import type { DeviceUserMapping, MappingStatus, UserRecord } from '../statements/terminal/shapes';
import { same_terminal_user_fields, type PushEmployee } from './push_checks';

// `employees` and `mappings` are the register and the terminal's mappings as
// they stand after the merge.
export type MappedMergeResult = {
  employees: PushEmployee[];
  mappings: DeviceUserMapping[];
  linked: number;
  created: number;
  needsReview: number;
};

function text(value: string | null | undefined): string {
  return String(value ?? '');
}

export type TerminalRegister = { employees: PushEmployee[]; mappings: DeviceUserMapping[] };

export async function read_terminal_register(serial: string): Promise<TerminalRegister> {
  const [employees, mappings] = await Promise.all([list_employees(true), list_device_user_mappings(serial)]);
  return { employees: employees as PushEmployee[], mappings };
}

// `users` are the terminal's users with their names already normalised;
// `register` is what `read_terminal_register` read before the merge;
// `user_record_width` is the width learned for this terminal.
export async function merge_mapped_terminal_users(
  serial: string,
  users: UserRecord[],
  register?: TerminalRegister,
  user_record_width: number | null = null,
): Promise<MappedMergeResult> {
  const { employees, mappings } = register ?? (await read_terminal_register(serial));
  const mapping_by_slot = new Map(mappings.map((mapping) => [mapping.device_uid, mapping]));
  const mapping_by_number = new Map(mappings.map((mapping) => [mapping.device_user_id, mapping]));
  const employee_by_uid = new Map(employees.map((employee) => [employee.uid, employee]));
  const employees_by_number = new Map<string, PushEmployee[]>();
  const index_number = (employee: PushEmployee) => {
    const key = text(employee.user_id);
    const list = employees_by_number.get(key);
    if (list) list.push(employee);
    else employees_by_number.set(key, [employee]);
  };
  employees.forEach(index_number);

  // A stored row that already says what the pass would write needs no
  // statement, unless the write would remove another row: one holding the
  // same employee, or one an earlier write of this pass gave its number or
  // employee. (Numbers are unique per terminal in storage.)
  const rows_per_employee = new Map<number, number>();
  for (const { canonical_uid } of mappings) {
    if (canonical_uid !== null) rows_per_employee.set(canonical_uid, (rows_per_employee.get(canonical_uid) ?? 0) + 1);
  }
  const written_numbers = new Set<string>();
  const written_employees = new Set<number>();
  const unchanged: number[] = [];
  const already_stored = (slot: number, number: string, canonical: number | null, status: MappingStatus, method: string) => {
    const row = mapping_by_slot.get(slot);
    return (
      row !== undefined &&
      row.device_user_id === number &&
      row.canonical_uid === canonical &&
      row.status === status &&
      row.match_method === method &&
      !written_numbers.has(number) &&
      (canonical === null || (rows_per_employee.get(canonical) === 1 && !written_employees.has(canonical)))
    );
  };

  let linked = 0;
  let created = 0;
  let review = 0;
  // The merge decides every user first and then writes: the new employees in
  // one statement, everything else in one call. A new employee's uid is
  // known only once it is stored; until then it stands under a number below 0.
  const created_users: UserRecord[] = [];
  const created_employees: PushEmployee[] = [];
  const writes: Array<
    | { kind: 'fields'; employee: PushEmployee; user: UserRecord }
    | { kind: 'mapping'; slot: number; number: string; employee: PushEmployee | null; status: MappingStatus; method: string }
  > = [];
  for (const user of users) {
    const number = text(user.user_id).trim();
    const existing = mapping_by_slot.get(user.uid) ?? mapping_by_number.get(number);
    let status: MappingStatus = 'linked';
    let method = 'exact_user_id';
    let employee: PushEmployee | null = null;

    if (number === '') {
      status = 'needs_review';
      method = 'missing_device_user_id';
      review += 1;
    } else if (existing && existing.canonical_uid !== null) {
      employee = employee_by_uid.get(existing.canonical_uid) ?? null;
      method = existing.match_method || 'existing_mapping';
    } else if (existing && existing.status === 'needs_review') {
      status = 'needs_review';
      method = existing.match_method || 'device_identity_conflict';
    } else {
      const matches = employees_by_number.get(number) ?? [];
      if (matches.length === 1) employee = matches[0];
      else if (matches.length > 1) {
        status = 'needs_review';
        method = 'duplicate_canonical_user_id';
        review += 1;
      }
    }

    if (existing && existing.canonical_uid !== null && existing.device_user_id !== number) {
      employee = null;
      status = 'needs_review';
      method = 'device_uid_reused';
      review += 1;
    }

    if (employee === null && status !== 'needs_review') {
      const uid = -(created_users.length + 1);
      created_users.push({
        ...user,
        user_id: number,
        password: text(user.password),
        group_id: text(user.group_id),
        card: Number(user.card ?? 0),
      });
      employee = {
        uid,
        user_id: number,
        name: user.name,
        privilege: user.privilege,
        password: text(user.password),
        group_id: text(user.group_id),
        card: Number(user.card ?? 0),
        source: 'device',
        needs_push: 0,
        deleted_at: null,
      };
      method = 'new_device_identity';
      created += 1;
      created_employees.push(employee);
      employee_by_uid.set(uid, employee);
      index_number(employee);
    }

    if (employee !== null) {
      const may_take_over =
        existing?.match_method !== 'admin_review' && employee.source === 'device' && Number(employee.needs_push) === 0;
      if (may_take_over && !same_terminal_user_fields(employee, user, user_record_width)) {
        if (employee.uid > 0 && (await find_other_linked_terminal(employee.uid, serial)) !== null) {
          employee = null;
          status = 'needs_review';
          method = 'device_field_conflict';
          review += 1;
        } else {
          writes.push({ kind: 'fields', employee, user });
          Object.assign(employee, {
            name: user.name,
            privilege: user.privilege,
            password: user.password,
            group_id: user.group_id,
            card: user.card,
          });
        }
      }
      if (employee !== null) linked += 1;
    }

    const canonical = employee?.uid ?? null;
    if (already_stored(user.uid, number, canonical, status, method)) {
      unchanged.push(user.uid);
      continue;
    }
    writes.push({ kind: 'mapping', slot: user.uid, number, employee, status, method });
    if (number !== '') written_numbers.add(number);
    if (canonical !== null) written_employees.add(canonical);
  }
  const present = new Set(users.map((user) => user.uid));
  const retired = mappings
    .filter((mapping) => !present.has(mapping.device_uid) && mapping.status !== 'retired')
    .map((mapping) => mapping.device_uid);

  const uids = await insert_terminal_employees(created_users);
  created_employees.forEach((employee, index) => {
    employee.uid = uids[index];
  });
  const call = new OneCall();
  for (const write of writes) {
    if (write.kind === 'fields') {
      call.add(employee_fields_update(write.employee.uid, write.user));
      continue;
    }
    const statements = mapping_write(serial, write.slot, write.number, write.employee?.uid ?? null, write.status, write.method);
    for (const statement of statements) call.add(statement);
  }
  if (unchanged.length > 0) call.add(mappings_touch(serial, unchanged));
  if (retired.length > 0) call.add(mappings_retirement(serial, retired));
  await call.run(await open_ui_database());
  // Whether a statement changed a row the push plan reads; marking slots as
  // seen does not.
  const changed = created_users.length > 0 || writes.length > 0 || retired.length > 0;

  // Read again only what the merge wrote to: a steady-state pass hands on
  // what it read.
  return {
    employees: changed ? ((await list_employees(true)) as PushEmployee[]) : employees,
    mappings: changed ? await list_device_user_mappings(serial) : mappings,
    linked,
    created,
    needsReview: review,
  };
}
