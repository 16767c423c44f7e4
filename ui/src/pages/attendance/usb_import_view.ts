// What the USB import dialog shows of the backend's answers: names for the
// file type and the delimiter, the preview table's headings, the unknown
// users, the progress figures and the closing notice.
import { translate, translate_count } from '../../lib/i18n';
import type { ImportAnalysis, ImportProgress, ImportResult } from '../../lib/commands';

export function file_type_text(file_type: string): string {
  if (file_type === 'attendance') return translate('usb_import.attendance');
  if (file_type === 'user') return translate('usb_import.users');
  return translate('usb_import.unknown');
}

export function delimiter_text(delimiter: string): string {
  if (delimiter === '\t') return translate('usb_import.delimiter_tab');
  if (delimiter === ',') return translate('usb_import.delimiter_comma');
  if (delimiter === ';') return translate('usb_import.delimiter_semicolon');
  return delimiter;
}

// The first preview row names the columns; an empty cell is named by its place.
export function column_headings(first_row: readonly string[]): string[] {
  return first_row.map((cell, index) => (cell === '' ? translate('usb_import.column', { count: index + 1 }) : cell));
}

// Whole per cent, halves up; nothing to count towards is 0.
export function progress_percent(progress: ImportProgress | null): number {
  if (!progress || !(progress.total > 0)) return 0;
  return Math.floor((progress.current * 100) / progress.total + 0.5);
}

export function progress_figures(progress: ImportProgress | null): string {
  if (!progress) return '';
  return `${progress.current} / ${progress.total} (${progress_percent(progress)}%)`;
}

export function stage_text(progress: ImportProgress | null): string {
  const stage = String(progress?.stage ?? '').toLowerCase();
  if (stage === '') return translate('usb_import.stage_starting');
  return stage.charAt(0).toUpperCase() + stage.slice(1);
}

// The caption of the unknown-users tile: how many people nobody knows, and
// after it how many punches they made (the backend counts both).
export function unknown_users_text(analysis: ImportAnalysis): { users: string; punches: string } {
  return {
    users: translate('usb_import.unknown_users', { count: analysis.distinct_unknown_users }),
    punches: translate_count('usb_import.unknown_users_punches', analysis.unknown_users),
  };
}

// The punches a finalized payroll period keeps out of the import.
export function finalized_left_out_text(analysis: Pick<ImportAnalysis, 'in_finalized_periods'>): string {
  return translate_count('usb_import.in_finalized_periods', analysis.in_finalized_periods);
}

// Lines lost in batches that failed to write are not a success.
export function import_notice(result: ImportResult): { message: string; type: 'success' | 'warning' } {
  if (result.errors > 0) {
    return { message: translate_count('usb_import.partial', result.inserted, { errors: result.errors }), type: 'warning' };
  }
  return { message: translate_count('usb_import.success', result.inserted), type: 'success' };
}
