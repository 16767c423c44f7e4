// The connected terminal's user table, read over the backend's one terminal
// connection. A width of null lets the backend detect the record layout.
import type { UserRecord } from '../statements';
import { invoke } from '../transport';

export function get_users(userRecWidth: number | null = null): Promise<UserRecord[]> {
  return invoke<UserRecord[]>('get_users', { userRecWidth });
}
