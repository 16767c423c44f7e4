// The absence dialog's form and its save: record the day, then bring that
// day's evaluation up to date. Shared by the scheduler and the records page.
import { error_message_text } from '../errors';
import { isolated, translate } from '../i18n/language.svelte';
import type { RecordAbsenceInput } from '../commands/absence';
import type { RecalculateSummary, RecalculationRequest } from '../commands/recalculation';
import type { ToastKind } from '../shell/toasts.svelte';

export const absence_types = ['sick', 'annual', 'other'] as const;
export type AbsenceType = (typeof absence_types)[number];
export const absence_type_keys: Record<AbsenceType, string> = {
  sick: 'leave.types.sick',
  annual: 'leave.types.annual',
  other: 'leave.types.other',
};

export type AbsenceEmployee = { uid: number; name: string; user_id?: string | null };

// What the host gives: `uid` 0 or less lets the administrator pick.
export type AbsenceContext = {
  uid: number;
  user_id?: string | null;
  name?: string | null;
  employees: AbsenceEmployee[];
};

export type AbsenceForm = {
  employee: string;
  date: string;
  leave_type: AbsenceType;
  reason: string;
  unpaid: boolean;
  error: string;
  saving: boolean;
};

export type AbsenceBackend = {
  record_absence(input: RecordAbsenceInput): Promise<unknown>;
  recalculate(request: RecalculationRequest): Promise<RecalculateSummary>;
  notify(message: string, kind: ToastKind, duration?: number): unknown;
};

const long_toast_ms = 8000;

export function absence_presets(uid: number, date: string): AbsenceForm {
  return {
    employee: uid > 0 ? String(uid) : '',
    date,
    leave_type: 'sick',
    reason: '',
    unpaid: false,
    error: '',
    saving: false,
  };
}

function picked(form: AbsenceForm, context: AbsenceContext): AbsenceEmployee | undefined {
  const uid = Number(form.employee);
  return context.employees.find((employee) => employee.uid === uid);
}

export function absence_description(form: AbsenceForm, context: AbsenceContext): string {
  const name = context.name || picked(form, context)?.name;
  return name ? translate('attendance.absence.description', { name: isolated(name) }) : translate('attendance.absence.select_employee');
}

// Resolves true when the absence was stored (the dialog then closes).
export async function submit_absence(
  form: AbsenceForm,
  context: AbsenceContext,
  backend: AbsenceBackend,
): Promise<boolean> {
  form.error = '';
  const uid = Number(form.employee);
  if (!form.date) {
    form.error = translate('leave.validation.dates');
    return false;
  }
  if (!form.employee || !Number.isInteger(uid) || uid <= 0) {
    form.error = translate('attendance.absence.employee_required');
    return false;
  }
  form.saving = true;
  try {
    try {
      await backend.record_absence({
        user_id: uid,
        start_date: form.date,
        end_date: form.date,
        leave_type: form.leave_type,
        pay_treatment: form.unpaid ? 'unpaid' : 'paid',
        attendance_treatment: 'excused',
        reason: form.reason.trim(),
      });
    } catch (error) {
      form.error = error_message_text(error);
      return false;
    }
    let summary: RecalculateSummary | undefined;
    let failed = false;
    let failure: unknown;
    try {
      summary = await backend.recalculate({
        fromDate: form.date,
        toDate: form.date,
        userId: context.user_id || picked(form, context)?.user_id || null,
        dryRun: false,
        skipFinalizedPeriods: true,
      });
    } catch (error) {
      failed = true;
      failure = error;
    }
    backend.notify(translate('attendance.absence.saved'), 'success');
    if (summary?.finalized_periods_warning) {
      backend.notify(translate('attendance.absence.finalized_warning'), 'warning', long_toast_ms);
    }
    if (failed) backend.notify(error_message_text(failure), 'error', long_toast_ms);
    return true;
  } finally {
    form.saving = false;
  }
}
