// The pauses and attempt counts of terminal work. A test or a field diagnosis
// may shorten them through `window.__MORVANTA_TIMING__`, whose own fields
// replace the defaults as they are (a shallow merge, unchecked).
export type SyncTimings = {
  heartbeatMs: number;
  startupAttempts: number;
  startupBaseMs: number;
  reconnectAttempts: number;
  reconnectBaseMs: number;
  reconnectMaxMs: number;
  jitterRatio: number;
  syncRetryDelayMs: number;
  autoSyncMs?: number;
};

export const default_sync_timings: Readonly<SyncTimings> = Object.freeze({
  heartbeatMs: 20000,
  startupAttempts: 3,
  startupBaseMs: 5000,
  reconnectAttempts: 5,
  reconnectBaseMs: 5000,
  reconnectMaxMs: 30000,
  jitterRatio: 0.25,
  syncRetryDelayMs: 1500,
});

declare global {
  interface Window {
    __MORVANTA_TIMING__?: Partial<SyncTimings>;
  }
}

// Read afresh at every use, so an override set later still counts.
export function read_sync_timings(): SyncTimings {
  const overrides = typeof window !== 'undefined' ? window.__MORVANTA_TIMING__ : undefined;
  return { ...default_sync_timings, ...(overrides && typeof overrides === 'object' ? overrides : {}) };
}
