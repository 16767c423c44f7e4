// How long ago an employee was last changed, for the register's list.
import { date_time_text, format_date_text, translate } from '../../lib/i18n';

type Translate = (key: string, values?: Record<string, unknown>) => string;

const stored_stamp = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2}))?/;

// Stamps are written by the database as UTC wall-clock texts.
export function read_utc_stamp(text: string): Date | null {
  const match = stored_stamp.exec(text.trim());
  if (!match) return null;
  const [, y, mo, d, h, mi, s] = match;
  const date = new Date(Date.UTC(Number(y), Number(mo) - 1, Number(d), Number(h), Number(mi), Number(s ?? 0)));
  return Number.isNaN(date.getTime()) ? null : date;
}

export function relative_update_text(updated_at: unknown, now: Date = new Date(), text: Translate = translate): string {
  if (updated_at === null || updated_at === undefined || String(updated_at).trim() === '') return text('users.updated_never');
  const stamp = read_utc_stamp(String(updated_at));
  if (stamp === null) return String(updated_at);
  const seconds = Math.floor((now.getTime() - stamp.getTime()) / 1000);
  if (seconds < 0) return format_date_text(stamp);
  if (seconds < 60) return text('users.updated_just_now');
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return text('users.updated_minutes_ago', { count: minutes });
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return text('users.updated_hours_ago', { count: hours });
  const days = Math.floor(hours / 24);
  if (days < 30) return text('users.updated_days_ago', { count: days });
  return format_date_text(stamp);
}

const two = (value: number) => String(value).padStart(2, '0');

// The full local date and time, in the workspace's 12 or 24 hour form.
export function update_tooltip_text(updated_at: unknown, format?: string): string {
  if (updated_at === null || updated_at === undefined) return '';
  const stamp = read_utc_stamp(String(updated_at));
  if (stamp === null) return String(updated_at);
  const local = `${stamp.getFullYear()}-${two(stamp.getMonth() + 1)}-${two(stamp.getDate())} ${two(stamp.getHours())}:${two(stamp.getMinutes())}`;
  return date_time_text(local, format);
}
