// The two indexes the global search looks in: one entry per punch record and
// one per employee, each matched approximately over its weighted fields.
// Both follow whenever their data is loaded.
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
// second to make, and their entries a tenth of one: both are made when the
// index is first looked in, not while the screens wait for their data.
type SearchIndex = {
  options: IFuseOptions<IndexedFields>;
  make: () => { entries: SearchEntry[]; fields: IndexedFields[] };
  made: { entries: SearchEntry[]; fields: IndexedFields[]; by_id: Map<string, SearchEntry> } | null;
  fuse: Fuse<IndexedFields> | null;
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

function index_of(options: IFuseOptions<IndexedFields>, make: SearchIndex['make']): SearchIndex {
  return { options, make, made: null, fuse: null };
}

const nothing = () => ({ entries: [], fields: [] });

const indexes = {
  attendance: index_of(attendance_options, nothing),
  user: index_of(employee_options, nothing),
};

function made(index: SearchIndex): NonNullable<SearchIndex['made']> {
  if (index.made === null) {
    const { entries, fields } = index.make();
    index.made = { entries, fields, by_id: new Map(entries.map((entry) => [String(entry.id), entry])) };
  }
  return index.made;
}

function matcher_of(index: SearchIndex): Fuse<IndexedFields> {
  index.fuse ??= new Fuse(made(index).fields, index.options);
  return index.fuse;
}

export function build_attendance_search_index(punches: readonly Row[], names: ReadonlyMap<string, string>): void {
  indexes.attendance = index_of(attendance_options, () => attendance_entries(punches, names));
}

function attendance_entries(punches: readonly Row[], names: ReadonlyMap<string, string>): ReturnType<SearchIndex['make']> {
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
  return { entries, fields };
}

export function build_employee_search_index(employees: readonly Row[]): void {
  indexes.user = index_of(employee_options, () => employee_entries(employees));
}

function employee_entries(employees: readonly Row[]): ReturnType<SearchIndex['make']> {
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
  return { entries, fields };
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
  const { entries } = made(index);
  return matcher_of(index).search(query).map((match) => ({ ...entries[match.refIndex], score: match.score ?? 1 }));
}

export function find_indexed_entry(category: SearchCategory, id: number | string): SearchEntry | undefined {
  return made(indexes[category]).by_id.get(String(id));
}
