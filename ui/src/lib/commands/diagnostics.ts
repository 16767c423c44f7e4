// The diagnostics report: the program's version, platform, data folder and
// database figures written as text to a file the user chose.
import { invoke } from '../transport';

export type DiagnosticsSummary = { path: string; bytes: number };

export function export_diagnostics(destPath: string): Promise<DiagnosticsSummary> {
  return invoke<DiagnosticsSummary>('export_diagnostics', { destPath });
}
