// Placeholder lists for statements whose length follows their data. Only
// these numbers are ever spliced into statement text; the values are bound.
export const placeholders = (count: number, first = 1) =>
  Array.from({ length: count }, (_, index) => `$${first + index}`).join(', ');

// Rows of `width` values each, bound as one JSON array of arrays to
// placeholder `number` and read as the columns column1, column2, ...: a
// statement over a thousand rows costs what one over a single row does to
// prepare and bind, where a placeholder per value made both grow with the
// square of the values. `json_rows_value` gives the value to bind.
export const json_rows = (width: number, number = 1) =>
  `SELECT ${Array.from({ length: width }, (_, index) => `value ->> ${index} AS column${index + 1}`).join(', ')} ` +
  `FROM json_each($${number})`;

export const json_rows_value = (rows: readonly (readonly unknown[])[]) => JSON.stringify(rows);

// The rows of a statement that takes `size` of them at most, in order.
export function chunks<T>(items: T[], size: number): T[][] {
  const out: T[][] = [];
  for (let start = 0; start < items.length; start += size) out.push(items.slice(start, start + size));
  return out;
}
