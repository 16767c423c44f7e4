// One day (or range) of absence recorded by the administrator as an approved
// leave row; the backend refuses days that already hold attendance.
import { invoke } from '../transport';
import type { LeaveRequest } from './leave';

export type RecordAbsenceInput = {
  user_id: number;
  start_date: string;
  end_date: string;
  leave_type: string;
  pay_treatment: 'paid' | 'unpaid';
  attendance_treatment: 'excused';
  reason: string;
};

export function submit_record_absence(input: RecordAbsenceInput): Promise<LeaveRequest> {
  return invoke<LeaveRequest>('record_absence', { input });
}
