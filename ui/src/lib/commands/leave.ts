// Leave requests as the backend keeps them.
import { invoke } from '../transport';

export type LeaveRequest = {
  id: number;
  user_id: number;
  user_name: string;
  leave_type: string;
  start_date: string;
  end_date: string;
  status: string;
} & Record<string, unknown>;

// Every request when no status is given, else those with that status.
export function fetch_leave_requests(status: string | null = null): Promise<LeaveRequest[]> {
  return invoke<LeaveRequest[]>('get_leave_requests', { status });
}
