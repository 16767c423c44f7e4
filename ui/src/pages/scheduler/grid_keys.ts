// The week grids' keys and focus. Column 0 is the row head, columns 1-7 the
// week's days. Arrows follow the columns as drawn, so in a
// right-to-left layout the left arrow goes to the next day.
import { grid_neighbour } from '../../lib/scheduling';

export type GridPosition = { row: number; column: number };
export type GridAction =
  | { kind: 'move'; to: GridPosition }
  | { kind: 'activate' }
  | { kind: 'remove' }
  | { kind: 'menu' }
  | { kind: 'none' };

const arrows = { ArrowUp: 'up', ArrowDown: 'down', ArrowLeft: 'left', ArrowRight: 'right' } as const;

// The menu key, or Shift+F10, opens a day's menu.
export function grid_key_action(
  key: string,
  at: GridPosition,
  rows: number,
  columns: number,
  right_to_left: boolean,
  shift = false,
): GridAction {
  if ((key === 'ContextMenu' || (key === 'F10' && shift)) && at.column > 0) return { kind: 'menu' };
  if (key in arrows) {
    let direction: 'up' | 'down' | 'left' | 'right' = arrows[key as keyof typeof arrows];
    if (right_to_left && direction === 'left') direction = 'right';
    else if (right_to_left && direction === 'right') direction = 'left';
    const to = grid_neighbour(at.row, at.column, direction, rows, columns);
    return to ? { kind: 'move', to } : { kind: 'none' };
  }
  if (key === 'Home') return { kind: 'move', to: { row: at.row, column: Math.min(1, columns - 1) } };
  if (key === 'End') return { kind: 'move', to: { row: at.row, column: columns - 1 } };
  if (key === 'Enter' || key === ' ') return { kind: 'activate' };
  if ((key === 'Delete' || key === 'Backspace') && at.column > 0) return { kind: 'remove' };
  return { kind: 'none' };
}

// The grid position a cell element (or anything inside it) stands for.
export function grid_position_of(element: Element | null): GridPosition | null {
  const cell = element?.closest<HTMLElement>('[data-column]');
  if (!cell) return null;
  return { row: Number(cell.dataset.row), column: Number(cell.dataset.column) };
}

export function focus_grid_cell(grid: HTMLElement | null, to: GridPosition): void {
  grid?.querySelector<HTMLElement>(`[data-row="${to.row}"][data-column="${to.column}"]`)?.focus();
}
