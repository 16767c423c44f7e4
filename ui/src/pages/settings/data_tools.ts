// What the Data & Backup and About tabs compute: file sizes, the names the
// save dialogs propose, the data-health scan's range, the report's texts and
// the dates a repair recalculates.
import type { DataQualityIssue, DataQualityReport } from '../../lib/commands';
import { calendar_date_text } from '../../lib/i18n';

export const listed_issue_limit = 50;

export function size_text(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

const compact_date = (now: Date) => calendar_date_text(now).replaceAll('-', '');

export function backup_file_name(now: Date): string {
  return `morvanta-backup-${compact_date(now)}.enc`;
}

export function diagnostics_file_name(now: Date): string {
  return `morvanta-diagnostics-${compact_date(now)}.txt`;
}

// From the first of the current month to today, as local calendar dates.
export function scan_range(now: Date): { fromDate: string; toDate: string } {
  const today = calendar_date_text(now);
  return { fromDate: `${today.slice(0, 8)}01`, toDate: today };
}

// The dictionary key of an issue type's name; an inverted overnight session is
// named as a long one.
export function issue_type_key(type: string): string {
  return `settings.data_health_type_${type === 'inverted_overnight' ? 'long_session' : type}`;
}

export type IssueTone = 'destructive' | 'warning' | 'info';

export function severity_tone(severity: string | undefined): IssueTone {
  if (severity === 'error') return 'destructive';
  if (severity === 'warning') return 'warning';
  return 'info';
}

const severity_names: Record<IssueTone, string> = {
  destructive: 'settings.data_health_severity_error',
  warning: 'settings.data_health_severity_warning',
  info: 'settings.data_health_severity_info',
};

// The severity badge's text key; anything but an error or a warning reads as
// information, as it is coloured.
export function severity_key(severity: string | undefined): string {
  return severity_names[severity_tone(severity)];
}

// One badge per type, toned by the severity of the type's first issue.
export function type_badges(report: DataQualityReport): Array<{ type: string; count: number; tone: IssueTone }> {
  return Object.entries(report.by_type).map(([type, count]) => ({
    type,
    count,
    tone: severity_tone(report.issues.find((issue) => issue.issue_type === type)?.severity),
  }));
}

export function listed_issues(issues: readonly DataQualityIssue[]): { shown: DataQualityIssue[]; more: number } {
  return { shown: issues.slice(0, listed_issue_limit), more: Math.max(0, issues.length - listed_issue_limit) };
}

// The distinct work dates of the issues, earliest first.
export function repair_dates(issues: readonly DataQualityIssue[]): string[] {
  return [...new Set(issues.map((issue) => issue.work_date))].sort();
}
