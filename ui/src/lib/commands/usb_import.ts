// The backend's import of a terminal's USB export file: a preview of the
// file, what an import would do, the import itself (progress arrives as the
// event below) and its cancellation. The preview, the analysis and the import
// take the serial of the terminal the file came from, when the user named
// one: its identity mappings then file the punches under their employees, and
// the preview counts the punches they move to other employees.
import { invoke } from '../transport';

export type UsbFileType = 'attendance' | 'user' | 'unknown';

export type UsbPreviewData = {
  file_type: UsbFileType | string;
  preview_rows: string[][];
  total_lines: number;
  delimiter: string;
  has_header: boolean;
  // Punches the named terminal's mappings file under another employee; 0
  // with no terminal named.
  moved_punches: number;
};

export type ImportAnalysis = {
  total_records: number;
  new_records: number;
  duplicates_skipped: number;
  // Punches dated in finalized payroll periods: left out by the import.
  in_finalized_periods: number;
  // Punches whose user nobody knows, and how many different users made them.
  unknown_users: number;
  distinct_unknown_users: number;
  file_type: UsbFileType | string;
};

// `first_date` and `last_date`: the span of the punches written, null when none.
export type ImportResult = { inserted: number; skipped: number; errors: number; first_date: string | null; last_date: string | null };

export type ImportProgress = { current: number; total: number; stage: string };

export const usb_import_progress_event = 'usb-import-progress';

const import_arguments = (filePath: string, deviceSerial: string | null) =>
  deviceSerial === null ? { filePath } : { filePath, deviceSerial };

export function parse_usb_file_preview(filePath: string, deviceSerial: string | null = null): Promise<UsbPreviewData> {
  return invoke<UsbPreviewData>('parse_usb_file_preview', import_arguments(filePath, deviceSerial));
}

export function analyze_usb_import(filePath: string, deviceSerial: string | null = null): Promise<ImportAnalysis> {
  return invoke<ImportAnalysis>('analyze_usb_import', import_arguments(filePath, deviceSerial));
}

export function execute_usb_import(filePath: string, deviceSerial: string | null = null): Promise<ImportResult> {
  return invoke<ImportResult>('execute_usb_import', import_arguments(filePath, deviceSerial));
}

export function cancel_usb_import(): Promise<void> {
  return invoke<void>('cancel_usb_import');
}
