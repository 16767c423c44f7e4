// Session pairing and the business day, as the interface uses them.
export * from './business_day';
export type { DecidedSession } from './decided_pairing';
export * from './pairing';
export * from './remembered_pairing';
export * from './session_core';
export { compare_timestamps, wall_clock_instant_ms, wall_clock_now_ms, pairing_instant_ms } from './timestamps';
