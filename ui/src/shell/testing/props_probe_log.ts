// What the props probe page's effect saw, one entry a run.
export const probe_runs: Array<{ active: boolean; key: number }> = [];
