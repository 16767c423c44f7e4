// Placeholder lists for statements whose length follows their data. Only
// these numbers are ever spliced into statement text; the values are bound.
import type { SqlValue } from '../plugins/sql';

export const placeholders = (count: number, first = 1) =>
  Array.from({ length: count }, (_, index) => `$${first + index}`).join(', ');

// Rows of `width` values each, bound as one JSON array of arrays to
// placeholder `number` and read as the columns column1, column2, ...: a
// statement over a thousand rows costs what one over a single row does to
// prepare and bind, where a placeholder per value made both grow with the
// square of the values. `json_rows_value` gives the value to bind. With
// `place`, a column `place` numbers the rows from 0 in their order.
export const json_rows = (width: number, number = 1, { place = false } = {}) =>
  `SELECT ${Array.from({ length: width }, (_, index) => `value ->> ${index} AS column${index + 1}`).join(', ')}` +
  `${place ? ', key AS place' : ''} FROM json_each($${number})`;

export const json_rows_value = (rows: readonly (readonly unknown[])[]) => JSON.stringify(rows);

// One row of `width` values bound one by one from placeholder 1, read as
// json_rows reads its rows.
const bound_row = (width: number, { place = false } = {}) =>
  `SELECT ${Array.from({ length: width }, (_, index) => `$${index + 1} AS column${index + 1}`).join(', ')}${place ? ', 0 AS place' : ''}`;

// SQLite's JSON functions end a text at its first NUL character: read through
// json_each, "json\u0000each" would be stored as "json".
const whole_through_json = (row: readonly SqlValue[]) =>
  row.every((value) => typeof value !== 'string' || !value.includes('\u0000'));

// Where a statement takes its rows from: `text` selects them as json_rows
// does, `values` are bound from placeholder 1.
export type RowSource = { text: string; values: SqlValue[] };

// The rows in their order as the sources of as few statements as they allow:
// each run of rows JSON hands back whole is one bound value; a row holding a
// text it would cut is bound value by value, in a statement of its own, and
// so is stored whole as well.
export function row_sources(rows: readonly (readonly SqlValue[])[], width: number, options: { place?: boolean } = {}): RowSource[] {
  const sources: RowSource[] = [];
  let run: (readonly SqlValue[])[] = [];
  const end_run = () => {
    if (run.length > 0) sources.push({ text: json_rows(width, 1, options), values: [json_rows_value(run)] });
    run = [];
  };
  for (const row of rows) {
    if (whole_through_json(row)) {
      run.push(row);
    } else {
      end_run();
      sources.push({ text: bound_row(width, options), values: [...row] });
    }
  }
  end_run();
  return sources;
}

// The rows of a statement that takes `size` of them at most, in order.
export function chunks<T>(items: T[], size: number): T[][] {
  const out: T[][] = [];
  for (let start = 0; start < items.length; start += size) out.push(items.slice(start, start + size));
  return out;
}
