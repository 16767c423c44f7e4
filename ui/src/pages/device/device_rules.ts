// The device page's rules without a screen: address, port and key checks,
// the status a managed terminal shows, and its last sync date.
import type { BadgeVariant } from '../../lib/components';
import { translate } from '../../lib/i18n';
import type { ProgressRow } from '../../lib/shell';
import type { ManagedDevice } from '../../lib/statements';

const ipv4_part = /^\d{1,3}$/;

export function is_valid_ipv4_text(text: string): boolean {
  const parts = text.trim().split('.');
  return parts.length === 4 && parts.every((part) => ipv4_part.test(part) && Number(part) <= 255);
}

// The backend's address parser reads a part with a leading zero as octal
// ("010" is 8, "009" is not a number at all), so the page connects to and
// stores each part in plain decimal.
export function canonical_ipv4_text(text: string): string {
  return text
    .trim()
    .split('.')
    .map((part) => String(Number(part)))
    .join('.');
}

// Port and key take whole numbers only; a key the backend would refuse at
// every later connect is refused here.
export function is_valid_port(value: unknown): boolean {
  const port = Number(value);
  return value !== '' && value !== null && Number.isInteger(port) && port >= 1 && port <= 65535;
}

export const largest_key = 4_294_967_295;

export function is_valid_key(value: unknown): boolean {
  const key = Number(value);
  return value !== '' && value !== null && Number.isInteger(key) && key >= 0 && key <= largest_key;
}

export type ConnectionCheck = { error: string } | { ip: string; port: number; password: number };

// The form's and the editor's check, in the order their errors show.
export function check_connection_fields(ip: string, port: unknown, password: unknown): ConnectionCheck {
  if (ip.trim() === '' || !is_valid_ipv4_text(ip)) return { error: 'device.validation.ip' };
  if (!is_valid_port(port)) return { error: 'device.validation.port' };
  if (!is_valid_key(password)) return { error: 'device.validation.password' };
  return { ip: canonical_ipv4_text(ip), port: Number(port), password: Number(password) };
}

type StatusRow = Pick<ManagedDevice, 'serial' | 'last_sync_status'>;

// The status that decides label and colour: the running pass's, else the last one's.
function effective_status(row: StatusRow, progress: readonly ProgressRow[]): string {
  return progress.find((entry) => entry.serial === row.serial)?.status ?? row.last_sync_status ?? '';
}

const status_keys: Record<string, string> = {
  queued: 'device.multi.queued',
  connecting: 'device.multi.connecting',
  syncing: 'device.multi.syncing',
  running: 'device.multi.syncing',
  success: 'device.multi.success',
  partial: 'device.multi.partial',
  failed: 'device.multi.failed',
};

// A stored status of queued or connecting is never written; only a progress
// row carries those.
export function device_status_label(row: StatusRow, progress: readonly ProgressRow[]): string {
  const from_progress = progress.some((entry) => entry.serial === row.serial);
  const status = effective_status(row, progress);
  if (!from_progress && (status === 'queued' || status === 'connecting')) return 'device.multi.never';
  return status_keys[status] ?? 'device.multi.never';
}

export function device_status_tone(row: StatusRow, progress: readonly ProgressRow[]): BadgeVariant {
  switch (effective_status(row, progress)) {
    case 'success':
      return 'success-soft';
    case 'partial':
      return 'warning-soft';
    case 'failed':
      return 'destructive';
    case 'queued':
    case 'connecting':
    case 'syncing':
    case 'running':
      return 'info-soft';
    default:
      return 'muted-soft';
  }
}

export function device_is_working(row: StatusRow, progress: readonly ProgressRow[]): boolean {
  const entry = progress.find((item) => item.serial === row.serial);
  return entry?.status === 'connecting' || entry?.status === 'syncing' || row.last_sync_status === 'running';
}

export function device_needs_review(row: StatusRow, progress: readonly ProgressRow[]): boolean {
  const entry = progress.find((item) => item.serial === row.serial);
  return row.last_sync_status === 'partial' || entry?.status === 'partial';
}

// The program's start closes a pass an earlier process left running with
// this key instead of a text: it has no interface language of its own.
const sync_interrupted = 'sync.interrupted';

export function device_error_text(row: Pick<ManagedDevice, 'serial' | 'last_sync_error'>, progress: readonly ProgressRow[]): string {
  const entry = progress.find((item) => item.serial === row.serial);
  if (entry?.error) return entry.error;
  return row.last_sync_error === sync_interrupted ? translate(sync_interrupted) : row.last_sync_error || '';
}

// The later of the two sync stamps, compared as text; empty ones do not count.
export function latest_sync_time(row: Pick<ManagedDevice, 'last_attendance_sync_at' | 'last_users_sync_at'>): string {
  const stamps = [row.last_attendance_sync_at, row.last_users_sync_at].filter((stamp): stamp is string => !!stamp);
  return stamps.reduce((latest, stamp) => (stamp > latest ? stamp : latest), '');
}

// The chosen employee of a review line: a whole number above 0, else nothing.
export function chosen_employee_uid(value: string | undefined): number | null {
  const uid = Number(value);
  return value !== undefined && value.trim() !== '' && Number.isSafeInteger(uid) && uid > 0 ? uid : null;
}
