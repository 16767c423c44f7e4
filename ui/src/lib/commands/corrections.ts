// The backend's punch corrections: edit times and add punches in one step,
// take such a step back, and bring deleted punches back.
import { invoke } from '../transport';

export type CorrectionEdit = { id: number; prevTimestamp: string; timestamp: string };

// Additions are built with the table's column names and sent in camel case.
export type CorrectionAddition = {
  timestamp: string;
  user_id: string;
  status: number;
  punch: number;
  punch_label: string;
  device_serial: string;
};

export type CorrectionRequest = { edits: CorrectionEdit[]; additions: CorrectionAddition[] };

export type PunchSnapshot = { id: number; timestamp: string; punch: number; deviceSerial: string };

// The session a correction is made on: its check-in and check-out punches
// before the correction (null for a side an addition supplies). The backend
// stores the two punches the correction leaves as the owner's decision on it.
export type CorrectedSession = { checkInId: number | null; checkOutId: number | null };

// What the session's row held before the decision, for the undo to put back;
// the backend's own record, handed back unchanged.
export type StoredDecision = {
  sessionId: number;
  workDate: string;
  punchInId: number | null;
  punchOutId: number | null;
  // The session's times as decided.
  checkIn?: string | null;
  checkOut?: string | null;
  previous: Record<string, unknown> | null;
};

export type ApplyCorrectionResult = {
  updated: number;
  addedIds: number[];
  mergedIds: number[];
  mergedPunches: PunchSnapshot[];
  // False when the punches and the session already read as asked.
  changed: boolean;
  decision: StoredDecision | null;
  // The edit history's entry of the decision, which the Undo names.
  logId?: number | null;
};

export type RevertEdit = { id: number; fromTimestamp: string; timestamp: string };

export type RevertCorrectionInput = {
  edits: RevertEdit[];
  deleteIds: number[];
  restorePunches: PunchSnapshot[];
  userId: string;
  workDate: string;
  decision?: StoredDecision | null;
  // The edit history's entry taken back: the backend refuses it once a
  // later entry took it back or decided its session again.
  sourceLogId?: number;
};

export function apply_attendance_correction(
  request: CorrectionRequest,
  userId: string,
  workDate: string,
  reason: string,
  session: CorrectedSession | null = null,
): Promise<ApplyCorrectionResult> {
  const input = {
    edits: request.edits,
    additions: request.additions.map((addition) => ({
      timestamp: addition.timestamp,
      userId: addition.user_id,
      status: addition.status,
      punch: addition.punch,
      punchLabel: addition.punch_label,
      deviceSerial: addition.device_serial,
    })),
    userId,
    workDate,
    reason,
    session,
  };
  return invoke<ApplyCorrectionResult>('apply_attendance_correction', { input });
}

export async function revert_attendance_correction(input: RevertCorrectionInput): Promise<void> {
  await invoke<null>('revert_attendance_correction', { input });
}

export function restore_deleted_attendance(ids: number[], userId: string, workDate: string): Promise<number> {
  return invoke<number>('restore_deleted_attendance', { input: { ids, userId, workDate } });
}
