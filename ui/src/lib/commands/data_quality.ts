// The data-health scan: the raw punches between two calendar dates checked
// for duplicates, over-long sessions and unmatched clock-ins and clock-outs.
import { invoke } from '../transport';

export type DataQualityIssue = {
  issue_type: string;
  severity: string;
  user_id: string;
  work_date: string;
  punch_ids: number[];
  description: string;
  suggested_fix: string;
};

export type DataQualityReport = {
  scanned_records: number;
  issues_found: number;
  issues: DataQualityIssue[];
  by_type: Record<string, number>;
  affected_users: string[];
};

export function diagnose_data_quality(fromDate: string, toDate: string): Promise<DataQualityReport> {
  return invoke<DataQualityReport>('diagnose_data_quality', { fromDate, toDate });
}
