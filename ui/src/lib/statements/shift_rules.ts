// The attendance rules of the active shifts, as the engine reads them when it
// pairs a planned day's punches: the margin around the shift's window, the
// break taken off its minutes and the rounding that picks its first and last
// punch. Read over the interface's own connection; nothing is spliced in.
import { open_ui_database, ui_database_at_hand } from '../database';

export type ShiftRuleRow = {
  id: number;
  tolerance_minutes: number;
  break_deduction_mins: number;
  rounding_rule: string;
};

export async function list_active_shift_rules(): Promise<ShiftRuleRow[]> {
  const db = ui_database_at_hand() ?? (await open_ui_database());
  return db.select<ShiftRuleRow>('SELECT id, tolerance_minutes, break_deduction_mins, rounding_rule FROM shift_defs WHERE archived = 0');
}
