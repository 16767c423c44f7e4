// The dictionary key that names each kind of anomaly.
import type { AnomalyKind } from '../../lib/anomalies';

export const anomaly_label_keys: Record<AnomalyKind, string> = {
  late: 'attendance.anomaly.late',
  missing_punch: 'attendance.anomaly.missing_punch',
  duplicate: 'attendance.anomaly.duplicate',
};
