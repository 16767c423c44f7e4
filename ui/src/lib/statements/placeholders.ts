// Placeholder lists for statements whose length follows their data. Only
// these numbers are ever spliced into statement text; the values are bound.
export const placeholders = (count: number, first = 1) =>
  Array.from({ length: count }, (_, index) => `$${first + index}`).join(', ');

// "($1, $2), ($3, $4), ..." for `groups` rows of `width` values each.
export const value_groups = (groups: number, width: number) =>
  Array.from({ length: groups }, (_, group) => `(${placeholders(width, group * width + 1)})`).join(', ');

// The rows of a statement that takes `size` of them at most, in order.
export function chunks<T>(items: T[], size: number): T[][] {
  const out: T[][] = [];
  for (let start = 0; start < items.length; start += size) out.push(items.slice(start, start + size));
  return out;
}
