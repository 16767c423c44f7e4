// Leave requests as the backend keeps them, and the calls that file and
// decide them.
import { invoke } from '../transport';

export type LeaveStatus = 'pending' | 'approved' | 'rejected';

export type LeaveRequest = {
  id: number;
  user_id: number;
  user_name: string;
  leave_type: string;
  start_date: string;
  end_date: string;
  status: string;
} & Record<string, unknown>;

// Treatments and origin are optional: left out, the backend fills its own
// defaults from the leave type.
export type LeaveRequestInput = {
  user_id: number;
  leave_type: string;
  start_date: string;
  end_date: string;
  reason: string;
  pay_treatment?: string | null;
  attendance_treatment?: string | null;
  origin?: string | null;
};

// Every request when no status is given, else those with that status.
export function fetch_leave_requests(status: string | null = null): Promise<LeaveRequest[]> {
  return invoke<LeaveRequest[]>('get_leave_requests', { status });
}

export function submit_leave_request(input: LeaveRequestInput): Promise<LeaveRequest> {
  return invoke<LeaveRequest>('create_leave_request', { input });
}

export function set_leave_status(id: number, status: LeaveStatus): Promise<LeaveRequest> {
  return invoke<LeaveRequest>('update_leave_status', { id, status });
}

// Resolves with the number of requests the backend changed.
export function set_leave_status_bulk(ids: number[], status: LeaveStatus): Promise<number> {
  return invoke<number>('bulk_update_leave_status', { ids, status });
}
