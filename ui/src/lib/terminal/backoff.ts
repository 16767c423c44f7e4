// Pauses between connection attempts: doubling from a base up to a bound,
// each moved at random so that many installations do not retry in step.
export type RandomSource = () => number;

export function backoff_delay(attempt: number, base_ms: number, max_ms: number): number {
  return Math.min(base_ms * 2 ** (attempt - 1), max_ms);
}

// `random` draws uniformly from [0, 1).
export function jittered_delay(ms: number, ratio: number, random: RandomSource = Math.random): number {
  return Math.max(1, Math.round(ms * (1 + ratio * (2 * random() - 1))));
}
