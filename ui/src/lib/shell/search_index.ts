// The two indexes the global search looks in: one entry per punch record and
// one per employee, each matched approximately over its weighted fields.
// Both are rebuilt whenever their data is loaded.
import Fuse, { type IFuseOptions } from 'fuse.js';
import type { Row } from '../statements';

export type SearchCategory = 'attendance' | 'user';

export type SearchEntry = {
  id: number | string;
  label: string;
  description: string;
  category: SearchCategory;
  page: 'attendance' | 'users';
  user_id: string;
  data: Row;
  score: number;
};

type IndexedFields = Record<string, string>;

// The matcher's own index of a hundred thousand punches takes a good part of a
// second to make: it is made on the first search, not while the screens wait
// for their data.
type SearchIndex = {
  fields: IndexedFields[];
  options: IFuseOptions<IndexedFields>;
  fuse: Fuse<IndexedFields> | null;
  entries: SearchEntry[];
  by_id: Map<string, SearchEntry>;
};

const shared_options = { includeScore: true, distance: 100, minMatchCharLength: 1 } satisfies IFuseOptions<IndexedFields>;

const attendance_options: IFuseOptions<IndexedFields> = {
  ...shared_options,
  threshold: 0.35,
  keys: [
    { name: 'label', weight: 0.5 },
    { name: 'description', weight: 0.4 },
    { name: 'user_id', weight: 0.6 },
    { name: 'timestamp', weight: 0.3 },
    { name: 'punch_label', weight: 0.2 },
  ],
};

const employee_options: IFuseOptions<IndexedFields> = {
  ...shared_options,
  threshold: 0.3,
  keys: [
    { name: 'label', weight: 0.6 },
    { name: 'user_id', weight: 0.5 },
    { name: 'department', weight: 0.3 },
    { name: 'email', weight: 0.2 },
    { name: 'phone', weight: 0.2 },
  ],
};

const text = (value: unknown): string => (value === null || value === undefined ? '' : String(value));

function empty_index(options: IFuseOptions<IndexedFields>): SearchIndex {
  return { fields: [], options, fuse: null, entries: [], by_id: new Map() };
}

const indexes = {
  attendance: empty_index(attendance_options),
  user: empty_index(employee_options),
};

function make_index(entries: SearchEntry[], fields: IndexedFields[], options: IFuseOptions<IndexedFields>): SearchIndex {
  return { fields, options, fuse: null, entries, by_id: new Map(entries.map((entry) => [String(entry.id), entry])) };
}

function matcher_of(index: SearchIndex): Fuse<IndexedFields> {
  index.fuse ??= new Fuse(index.fields, index.options);
  return index.fuse;
}

export function build_attendance_search_index(punches: readonly Row[], names: ReadonlyMap<string, string>): void {
  const entries: SearchEntry[] = [];
  const fields: IndexedFields[] = [];
  for (const punch of punches) {
    const user_id = text(punch.user_id);
    const timestamp = text(punch.timestamp);
    const punch_label = text(punch.punch_label);
    const label = names.get(user_id) || user_id;
    const description = `${user_id} · ${timestamp.slice(0, 10)} · ${punch_label}`;
    entries.push({
      id: punch.id as number,
      label,
      description,
      category: 'attendance',
      page: 'attendance',
      user_id,
      data: punch,
      score: 1,
    });
    fields.push({ label, description, user_id, timestamp, punch_label });
  }
  indexes.attendance = make_index(entries, fields, attendance_options);
}

export function build_employee_search_index(employees: readonly Row[]): void {
  const entries: SearchEntry[] = [];
  const fields: IndexedFields[] = [];
  for (const employee of employees) {
    const user_id = text(employee.user_id);
    const label = text(employee.name);
    const department = text(employee.department);
    const email = text(employee.email);
    let description = user_id;
    if (department) description += ` · ${department}`;
    if (email) description += ` · ${email}`;
    entries.push({
      id: employee.uid as number,
      label,
      description,
      category: 'user',
      page: 'users',
      user_id,
      data: employee,
      score: 1,
    });
    fields.push({ label, user_id, department, email, phone: text(employee.phone) });
  }
  indexes.user = make_index(entries, fields, employee_options);
}

// The map from terminal user number to name that the attendance index labels with.
export function employee_names(employees: readonly Row[]): Map<string, string> {
  const names = new Map<string, string>();
  for (const employee of employees) {
    const user_id = text(employee.user_id);
    if (user_id !== '' && typeof employee.name === 'string' && employee.name !== '') names.set(user_id, employee.name);
  }
  return names;
}

// Each match a copy with its score (1 when the matcher gives none), in the
// matcher's order.
export function search_index(category: SearchCategory, query: string): SearchEntry[] {
  const index = indexes[category];
  return matcher_of(index).search(query).map((match) => ({ ...index.entries[match.refIndex], score: match.score ?? 1 }));
}

export function find_indexed_entry(category: SearchCategory, id: number | string): SearchEntry | undefined {
  return indexes[category].by_id.get(String(id));
}
