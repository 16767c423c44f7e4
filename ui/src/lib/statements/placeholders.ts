// Placeholder lists for statements whose length follows their data. Only
// these numbers are ever spliced into statement text; the values are bound.
export const placeholders = (count: number, first = 1) =>
  Array.from({ length: count }, (_, index) => `$${first + index}`).join(', ');

// "($1, $2), ($3, $4), ..." for `groups` rows of `width` values each.
export const value_groups = (groups: number, width: number) =>
  Array.from({ length: groups }, (_, group) => `(${placeholders(width, group * width + 1)})`).join(', ');
