// The register as a CSV file and back. The export encloses every field and
// guards texts against formulas; the reader accepts what the export writes
// and the common hand-made variants (tab or semicolon files, other header
// names), taking back the apostrophe the guard added so a file round-trips.
import { choose_delimiter, csv_extension, quoted_csv_cell, read_csv_records, unguard_formula } from '../../lib/csv';
import { read_hire_date, stored_hire_date } from '../../lib/hire_date';
import { isolated, translate } from '../../lib/i18n';
import type { CsvEmployee, Row } from '../../lib/statements';

export const export_columns = [
  'user_id',
  'name',
  'privilege',
  'card',
  'group_id',
  'email',
  'phone',
  'department',
  'title',
  'hire_date',
  'notes',
] as const;

export const export_file_name = `users.${csv_extension}`;

export function users_to_csv(employees: readonly Row[]): string {
  const lines = [export_columns, ...employees.map((row) => export_columns.map((column) => row[column]))];
  return lines.map((cells) => cells.map(quoted_csv_cell).join(',')).join('\n');
}

type ImportField = keyof typeof header_aliases;

const header_aliases = {
  user_id: ['user_id', 'userid', 'id'],
  name: ['name', 'employee'],
  privilege: ['privilege', 'priv', 'role'],
  password: ['password', 'pass'],
  group_id: ['group_id', 'group', 'department_old'],
  card: ['card'],
  email: ['email', 'e-mail'],
  phone: ['phone', 'tel', 'mobile'],
  department: ['department', 'dept', 'team'],
  title: ['title', 'job', 'position'],
  hire_date: ['hire_date', 'hired', 'start_date'],
  notes: ['notes', 'comment', 'remarks'],
};

const field_of_header = new Map<string, ImportField>(
  Object.entries(header_aliases).flatMap(([field, names]) => names.map((name) => [name, field as ImportField])),
);

// A whole number of privilege bits; "admin" or "administrator" is the
// administrator's 14; anything else a plain user.
export function parse_privilege_text(text: string | null | undefined): number {
  const value = String(text ?? '').trim();
  if (value === '') return 0;
  if (/^[+-]?\d+(\.\d+)?$/.test(value)) return Math.trunc(Number(value));
  return /^(admin|administrator)$/i.test(value) ? 14 : 0;
}

// What a terminal holds in its card field: an unsigned 32-bit number.
const largest_card = 4294967295;

function card_number(text: string): number | null {
  if (text === '') return 0;
  if (!/^\d+$/.test(text)) return null;
  const value = Number(text);
  return value <= largest_card ? value : null;
}

// Errors name rows left out; warnings name rows imported with a field left
// out of the write.
export type ParsedUsers = { users: CsvEmployee[]; errors: string[]; warnings: string[] };

export function parse_users_csv(text: string): ParsedUsers {
  const records = read_csv_records(text, choose_delimiter(text));
  if (records.length < 2) return { users: [], errors: [translate('users.import_no_rows')], warnings: [] };
  const columns = new Map<ImportField, number>();
  records[0].forEach((cell, position) => {
    const field = field_of_header.get(cell.trim().toLowerCase());
    if (field) columns.set(field, position);
  });
  const users: CsvEmployee[] = [];
  const errors: string[] = [];
  const warnings: string[] = [];
  records.slice(1).forEach((record, index) => {
    const row = index + 2;
    const cell = (field: ImportField) => {
      const position = columns.get(field);
      return position === undefined ? '' : unguard_formula((record[position] ?? '').trim());
    };
    const user_id = cell('user_id');
    const name = cell('name');
    if (user_id === '' || name === '') {
      errors.push(translate('users.import_row_missing', { row }));
      return;
    }
    const card = card_number(cell('card'));
    if (card === null) {
      errors.push(translate('users.import_row_card', { row }));
      return;
    }
    // The one spelling payroll and the form read; a date the file gives in
    // another order is named, not guessed. Earlier versions stored hire dates
    // as typed and the export writes them as stored, so such a row is still
    // read: its hire date is left out of the write, not the row.
    const hire_date = read_hire_date(cell('hire_date'));
    if (hire_date.kind === 'unreadable') {
      warnings.push(translate('users.import_row_hire_date', { row, value: isolated(hire_date.text) }));
    }
    users.push({
      user_id,
      name,
      privilege: parse_privilege_text(cell('privilege')),
      card,
      password: cell('password'),
      group_id: cell('group_id'),
      email: cell('email'),
      phone: cell('phone'),
      department: cell('department'),
      title: cell('title'),
      hire_date: stored_hire_date(hire_date),
      notes: cell('notes'),
      ...(hire_date.kind === 'unreadable' ? { keeps_hire_date: true } : {}),
    });
  });
  return { users, errors, warnings };
}
