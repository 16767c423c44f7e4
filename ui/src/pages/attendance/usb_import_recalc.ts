// After an import wrote punches, the days they fall on are rebuilt for every
// employee, so Timesheets and payroll count them without a visit to the
// hours view first. Finalized payroll periods are left as they are by the
// recalculation itself.
import { run_recalculation, type ImportResult, type RecalculationRequest } from '../../lib/commands';
import { error_message_text } from '../../lib/errors';
import { translate } from '../../lib/i18n';
import { add_days } from '../../lib/scheduling';

// From the day before the first punch written: a check-out after midnight
// belongs to the night that began the evening before.
export function imported_range(result: Pick<ImportResult, 'first_date' | 'last_date'>): { from: string; to: string } | null {
  const { first_date: first, last_date: last } = result;
  if (!first || !last) return null;
  return { from: add_days(first, -1), to: last };
}

// Null when nothing was written or the days were rebuilt; else the warning
// to show. The punches stay imported either way.
export async function recalculate_imported(
  result: Pick<ImportResult, 'first_date' | 'last_date'>,
  recalculate: (request: RecalculationRequest) => Promise<unknown> = run_recalculation,
): Promise<string | null> {
  const range = imported_range(result);
  if (range === null) return null;
  try {
    await recalculate({ fromDate: range.from, toDate: range.to, userId: null });
    return null;
  } catch (error) {
    return translate('usb_import.recalculate_failed', { error: error_message_text(error) });
  }
}
