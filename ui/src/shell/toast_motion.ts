// How notifications come and go: they slide in from the end side of the
// window and out to it, mirrored in right-to-left layout, and simply appear
// while the user asks for reduced motion.
import { cubicOut } from 'svelte/easing';
import type { TransitionConfig } from 'svelte/transition';

export const slide_px = 40;
export const slide_ms = 200;

export function slide_from_end(
  _node: Element,
  { direction, reduced }: { direction: 'ltr' | 'rtl'; reduced: boolean },
): TransitionConfig {
  const offset = direction === 'rtl' ? -slide_px : slide_px;
  return {
    duration: reduced ? 0 : slide_ms,
    easing: cubicOut,
    css: (t) => `opacity: ${t}; transform: translateX(${(1 - t) * offset}px);`,
  };
}

// Collapsed the stack shows the newest three; both ways newest first.
export const collapsed_count = 3;

export function shown_toasts<T>(toasts: readonly T[], expanded: boolean): T[] {
  const newest_first = [...toasts].reverse();
  return expanded ? newest_first : newest_first.slice(0, collapsed_count);
}
