// The leave dialog's rules: who may file for whom, what a request checks
// before it goes out, and how a request reads in the list.
import type { LeaveRequest, LeaveRequestInput, LeaveStatus } from '../commands/leave';
import { translate } from '../i18n/language.svelte';

export const leave_types = ['annual', 'sick', 'unpaid', 'other'] as const;
export type LeaveType = (typeof leave_types)[number];
export const leave_type_keys: Record<LeaveType, string> = {
  annual: 'leave.types.annual',
  sick: 'leave.types.sick',
  unpaid: 'leave.types.unpaid',
  other: 'leave.types.other',
};
const leave_status_keys: Record<string, string> = {
  pending: 'leave.status.pending',
  approved: 'leave.status.approved',
  rejected: 'leave.status.rejected',
};

export type LeaveEmployee = { uid: number; name: string; user_id?: string | null; privilege?: number | null };

export type LeaveForm = {
  employee: string;
  leave_type: LeaveType;
  start_date: string;
  end_date: string;
  reason: string;
  error: string;
};

export type LeaveBackend = {
  fetch_leave_requests(status: string | null): Promise<LeaveRequest[]>;
  submit_leave_request(input: LeaveRequestInput): Promise<LeaveRequest>;
  set_leave_status(id: number, status: LeaveStatus): Promise<LeaveRequest>;
  set_leave_status_bulk(ids: number[], status: LeaveStatus): Promise<number>;
};

// Privilege bits of a manager or administrator.
const manager_bits = 2 | 4 | 8;

export function administrator_mode(current: LeaveEmployee | null): boolean {
  return current === null || ((current.privilege ?? 0) & manager_bits) !== 0;
}

export function fresh_leave_form(leave_type: LeaveType = 'annual'): LeaveForm {
  return { employee: '0', leave_type, start_date: '', end_date: '', reason: '', error: '' };
}

// The request to send, or the message the form shows instead. An empty end
// date means a single day; an empty start date is the backend's to refuse.
export function leave_request_input(
  form: LeaveForm,
  administrator: boolean,
  current: LeaveEmployee | null,
): { input: LeaveRequestInput } | { error: string } {
  const user_id = administrator ? Number(form.employee) : (current?.uid ?? 0);
  if ((administrator && form.employee === '0') || !Number.isInteger(user_id) || user_id <= 0) {
    return { error: translate('leave.validation.user') };
  }
  if (form.start_date && form.end_date && form.end_date < form.start_date) {
    return { error: translate('leave.validation.dates') };
  }
  return {
    input: {
      user_id,
      leave_type: form.leave_type,
      start_date: form.start_date,
      end_date: form.end_date || form.start_date,
      reason: form.reason,
    },
  };
}

export function leave_name_text(request: Pick<LeaveRequest, 'user_name' | 'user_id'>): string {
  return request.user_name || `#${request.user_id}`;
}

export const status_badges: Record<string, 'success-soft' | 'warning-soft' | 'destructive'> = {
  approved: 'success-soft',
  pending: 'warning-soft',
  rejected: 'destructive',
};

export function leave_type_text(type: string): string {
  return type in leave_type_keys ? translate(leave_type_keys[type as LeaveType]) : type;
}

export function leave_status_text(status: string): string {
  return status in leave_status_keys ? translate(leave_status_keys[status]) : status;
}

export function pending_ids(requests: readonly LeaveRequest[]): number[] {
  return requests.filter((request) => request.status === 'pending').map((request) => request.id);
}

// Whether the select-all box is checked: every pending request selected.
export function all_pending_selected(requests: readonly LeaveRequest[], selected: ReadonlySet<number>): boolean {
  const pending = pending_ids(requests);
  return pending.length > 0 && pending.every((id) => selected.has(id));
}

// Matching on the name and the terminal user number.
export function employee_search_value(employee: LeaveEmployee): string {
  return `${employee.name} ${employee.user_id ?? ''} #${employee.uid}`.trim();
}
