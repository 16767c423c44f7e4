// The sidebar's rules, apart from its markup: when it folds, how the arrow
// keys move along the entries, and what the connection line says.
import type { ConnectionConfig } from '../lib/connection_config';
import { isolated, translate } from '../lib/i18n';
import type { PageId } from '../lib/shell';
import type { TerminalState } from '../lib/shell';

// A label cut to one line clips at its own box, and Arabic letters reach
// past the line's height (the tail of a final ي): it gets room above and
// below inside its box without taking any from the row around it.
export const one_line_label = 'truncate py-1 -my-1';

export const expanded_width_px = 210;
export const collapsed_width_px = 56;
const widest_collapsed_window_px = 1100;

export function collapsed_for_width(window_width: number): boolean {
  return window_width <= widest_collapsed_window_px;
}

export type PageSection = 'workspace' | 'manage';
export type PageEntry = { name_key: string; section: PageSection };

export const page_entries: Record<PageId, PageEntry> = {
  dashboard: { name_key: 'nav.dashboard', section: 'workspace' },
  attendance: { name_key: 'nav.attendance', section: 'workspace' },
  users: { name_key: 'nav.users', section: 'workspace' },
  scheduler: { name_key: 'nav.scheduler', section: 'workspace' },
  payroll: { name_key: 'nav.payroll', section: 'workspace' },
  device: { name_key: 'nav.device', section: 'manage' },
  settings: { name_key: 'nav.settings', section: 'manage' },
};

export const section_label_keys: Record<PageSection, string> = {
  workspace: 'design.nav.workspace',
  manage: 'design.nav.manage',
};

// A section label stands before the first page of its section that exists.
export function section_starts(ids: readonly PageId[]): Map<PageId, PageSection> {
  const starts = new Map<PageId, PageSection>();
  const seen = new Set<PageSection>();
  for (const id of ids) {
    const section = page_entries[id].section;
    if (!seen.has(section)) starts.set(id, section);
    seen.add(section);
  }
  return starts;
}

// The entry the key leads to, wrapping at both ends; null for other keys.
export function entry_for_key(key: string, index: number, count: number): number | null {
  if (count === 0) return null;
  switch (key) {
    case 'ArrowDown':
      return (index + 1) % count;
    case 'ArrowUp':
      return (index - 1 + count) % count;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}

export function connection_line_text(terminal: TerminalState, saved: ConnectionConfig | null): string {
  if (terminal.connected) {
    const name = terminal.device_info?.device_name || terminal.device_info?.serial || terminal.device_serial;
    return name ? translate('nav.connected_to', { name: isolated(name) }) : translate('dashboard.stat.connected');
  }
  if (terminal.auto_connecting && saved && saved.ip !== '') {
    return translate('device.connect.auto_connecting', { ip: saved.ip });
  }
  return translate('device.status.disconnected');
}

export function attendance_count_texts(anomalies: number, pending: number): string[] {
  const texts: string[] = [];
  if (anomalies > 0) texts.push(translate('nav.anomalies_count', { count: anomalies }));
  if (pending > 0) texts.push(translate('attendance.review.pending_count', { count: pending }));
  return texts;
}

export const language_name_keys: Record<'en' | 'ar', string> = { en: 'lang.en', ar: 'lang.ar' };
