// What the intent fixture page applied, in order.
export const applied: Array<{ mode: string; anomalies: string[] | null }> = [];
