// Which rows a fixed-height list renders, and where the arrow keys move.

export type RowWindow = { first: number; last: number };

// The rows in view plus `overscan` on each side, as a half-open range.
export function row_window(scroll_top: number, view_height: number, row_height: number, count: number, overscan: number): RowWindow {
  if (count <= 0 || row_height <= 0) return { first: 0, last: 0 };
  const top = Math.max(0, scroll_top);
  const first_in_view = Math.floor(top / row_height);
  const last_in_view = Math.ceil((top + Math.max(0, view_height)) / row_height);
  return {
    first: Math.max(0, Math.min(count, first_in_view - overscan)),
    last: Math.min(count, Math.max(0, last_in_view + overscan)),
  };
}

export function step_row(key: string, index: number, count: number, rows_in_view: number): number | null {
  if (count === 0) return null;
  const last = count - 1;
  switch (key) {
    case 'ArrowDown':
      return Math.min(last, index + 1);
    case 'ArrowUp':
      return Math.max(0, index - 1);
    case 'PageDown':
      return Math.min(last, index + rows_in_view);
    case 'PageUp':
      return Math.max(0, index - rows_in_view);
    case 'Home':
      return 0;
    case 'End':
      return last;
    default:
      return null;
  }
}
