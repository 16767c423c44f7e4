// How the bulk-action bar comes and goes: it rises a little and grows to full
// size on the way in, and does the reverse, a bit quicker, on the way out.
// Without motion (the system asks for reduced motion) it just appears and goes.
import { cubicOut } from 'svelte/easing';
import type { TransitionConfig } from 'svelte/transition';

export const bar_enter_ms = 220;
export const bar_leave_ms = 160;

export function bar_motion_durations(reduced_motion: boolean): { enter: number; leave: number } {
  return reduced_motion ? { enter: 0, leave: 0 } : { enter: bar_enter_ms, leave: bar_leave_ms };
}

// t runs from 0 (hidden) to 1 (in place) in both directions.
export function bar_motion(_node: Element, { duration }: { duration: number }): TransitionConfig {
  return {
    duration,
    easing: cubicOut,
    css: (t) => `opacity: ${t}; transform: translateY(${(1 - t) * 0.75}rem) scale(${0.95 + 0.05 * t});`,
  };
}
