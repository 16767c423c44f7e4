// Writing CSV text. A spreadsheet runs a cell that begins with "=", "+", "-"
// or "@" as a formula, so a text from a terminal or a file ("=HYPERLINK(…)")
// could act when the file is opened. Such a text gets one apostrophe in
// front, which the spreadsheet shows as plain text. The test looks past any
// apostrophes already there, so a text that itself begins with an apostrophe
// and a formula character ("'=x") is guarded too, and `unguard_formula` on
// reading gives back exactly what was written. Numbers are never guarded: a
// negative amount stays a number.

const formula_start = /^'*[=+\-@]/;
const guarded_start = /^'+[=+\-@]/;

export function guard_formula(text: string): string {
  return formula_start.test(text) ? `'${text}` : text;
}

// The reverse of `guard_formula`, for files read back.
export function unguard_formula(text: string): string {
  return guarded_start.test(text) ? text.slice(1) : text;
}

function cell_text(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'string') return guard_formula(value);
  return String(value);
}

function quoted(text: string): string {
  return `"${text.replaceAll('"', '""')}"`;
}

// Enclosed only when the text would otherwise break the line apart. A lone
// carriage return counts too: readers take it as a line break.
export function csv_cell(value: unknown): string {
  const text = cell_text(value);
  return /[",\n\r]/.test(text) ? quoted(text) : text;
}

// Every cell enclosed, for files whose readers expect it of every field.
export function quoted_csv_cell(value: unknown): string {
  return quoted(cell_text(value));
}

export type CsvLayout = {
  // A line feed after the last row (when there is one).
  final_line_feed?: boolean;
};

// The header line, then one line per row; lines end with a line feed alone.
export function build_csv(
  rows: readonly (readonly unknown[])[],
  headers: readonly string[],
  cell: (value: unknown) => string = csv_cell,
  { final_line_feed = true }: CsvLayout = {},
): string {
  const lines = [headers, ...rows].map((cells) => cells.map(cell).join(','));
  const text = lines.join('\n');
  return final_line_feed && rows.length > 0 ? `${text}\n` : text;
}
