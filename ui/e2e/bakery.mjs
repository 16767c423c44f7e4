// The bakery the planned-shift tests share: an early shift 04:00–12:00, a
// late one 12:00–20:00 with a 30-minute break, and a night shift 22:00–06:00,
// each with the engine's usual 60-minute margin and no rounding.
export const bakeryShifts = [
  ['Early', '04:00', '12:00', 0, 0],
  ['Late', '12:00', '20:00', 0, 30],
  ['Night', '22:00', '06:00', 1, 0],
];

// Adds the bakery's shifts through `sql` and resolves with their ids by name.
export async function addBakeryShifts(sql) {
  const ids = new Map();
  for (const [name, start, end, overnight, break_minutes] of bakeryShifts) {
    await sql(
      "INSERT INTO shift_defs (name, start_time, end_time, color, is_overnight, break_deduction_mins, tolerance_minutes, rounding_rule) VALUES ($1, $2, $3, 'info', $4, $5, 60, 'none')",
      [name, start, end, overnight, break_minutes],
    );
    const [{ id }] = await sql('SELECT MAX(id) AS id FROM shift_defs WHERE name = $1', [name]);
    ids.set(name, id);
  }
  return ids;
}
