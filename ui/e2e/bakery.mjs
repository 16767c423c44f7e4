// The bakery the planned-shift tests share: an early shift 04:00–12:00, a
// late one 12:00–20:00 with a 30-minute break, and a night shift 22:00–06:00,
// each with the engine's usual 60-minute margin and no rounding.
import { addShifts } from './planned_month.mjs';

export const bakeryShifts = [
  ['Early', '04:00', '12:00', 0, 0],
  ['Late', '12:00', '20:00', 0, 30],
  ['Night', '22:00', '06:00', 1, 0],
];

// Adds the bakery's shifts through `sql` and resolves with their ids by name.
export const addBakeryShifts = (sql) => addShifts(sql, bakeryShifts);
