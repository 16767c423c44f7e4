// Saving the sheet: check the form, refuse a number another employee holds
// (deleted ones included), write, and rebuild the employee's attendance when
// the schedule it was computed with may have changed.
import { error_message_text } from '../../lib/errors';
import { translate } from '../../lib/i18n';
import { recalculate_after_schedule_change } from '../../lib/recalculation';
import { show_toast } from '../../lib/shell';
import {
  find_other_employee_with_user_id,
  insert_local_employee,
  restore_employee,
  soft_delete_employee,
  update_employee_fields,
  type Row,
} from '../../lib/statements';
import { form_refusal, record_from_form, refusal_text, type EmployeeForm } from './employee_form';
import { tell_name_kept_by_terminals } from './terminal_name_notice';

export async function recalculate_employee(user_id: string): Promise<void> {
  // The edit is stored; only the derived attendance may lag behind.
  if (!(await recalculate_after_schedule_change([{ user_id, from: '' }]))) {
    show_toast(translate('users.schedule_recalc_failed'), 'warning');
  }
}

// True when the employee was written; on false the sheet keeps its values.
export async function save_employee(form: EmployeeForm, original: Row | null): Promise<boolean> {
  const refusal = form_refusal(form);
  if (refusal !== null) {
    show_toast(refusal_text(refusal, form), 'error');
    return false;
  }
  const record = record_from_form(form);
  const own_uid = original ? Number(original.uid) : null;
  try {
    if ((await find_other_employee_with_user_id(record.user_id, own_uid)) !== null) {
      show_toast(translate('users.duplicate_id'), 'error');
      return false;
    }
    if (original === null) {
      await insert_local_employee(record);
      show_toast(translate('users.created'), 'success');
      await tell_name_kept_by_terminals(record.name);
      return true;
    }
    await update_employee_fields(Number(original.uid), record, original);
    show_toast(translate('users.saved'), 'success');
    await tell_name_kept_by_terminals(record.name);
  } catch (error) {
    show_toast(error_message_text(error), 'error');
    return false;
  }
  // A changed number leaves the old punches under the old one; there is
  // nothing of the new number's to rebuild.
  if (String(original.user_id) === record.user_id) await recalculate_employee(record.user_id);
  return true;
}

// Runs one write per employee in order and stops at the first failure, keeping
// what was done. Answers how many succeeded.
export async function for_each_employee(uids: number[], write: (uid: number) => Promise<void>): Promise<{ done: number; failed: boolean }> {
  let done = 0;
  for (const uid of uids) {
    try {
      await write(uid);
      done++;
    } catch (error) {
      show_toast(error_message_text(error), 'error');
      return { done, failed: true };
    }
  }
  return { done, failed: false };
}

export const delete_employees = (uids: number[]) => for_each_employee(uids, soft_delete_employee);
export const restore_employees = (uids: number[]) => for_each_employee(uids, restore_employee);
