// A new connection's first automatic pull brings the terminal's users along
// (a whole quiet pass), so punches never reach Attendance ahead of the names
// that go with them; later ticks pull punches only. Any pass syncs the users
// itself and so settles it.
let users_due = false;

export function mark_new_connection(): void {
  users_due = true;
}

export function settle_new_connection(): void {
  users_due = false;
}

export function new_connection_needs_users(): boolean {
  return users_due;
}
