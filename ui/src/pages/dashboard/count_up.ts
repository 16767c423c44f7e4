// A figure that runs up (or down) to its new value instead of jumping. Under
// reduced motion it jumps.
export const count_up_ms = 700;
// Cards come in one after another, this far apart.
export const card_entry_step_ms = 70;

export type FrameClock = {
  now(): number;
  request(step: (time: number) => void): number;
  cancel(handle: number): void;
};

const browser_clock: FrameClock = {
  now: () => performance.now(),
  request: (step) => requestAnimationFrame(step),
  cancel: (handle) => cancelAnimationFrame(handle),
};

// Eases out: fast at first, settling on the figure.
function ease_out(progress: number): number {
  return 1 - (1 - progress) ** 3;
}

// Calls `show` with each frame's value and last with `to` itself; returns a
// function that stops the run where it is.
export function count_up(
  from: number,
  to: number,
  show: (value: number) => void,
  reduced_motion: boolean,
  clock: FrameClock = browser_clock,
): () => void {
  if (reduced_motion || from === to) {
    show(to);
    return () => {};
  }
  const start = clock.now();
  let handle = 0;
  const step = (time: number) => {
    const progress = Math.min(1, Math.max(0, (time - start) / count_up_ms));
    if (progress >= 1) {
      show(to);
      return;
    }
    show(from + (to - from) * ease_out(progress));
    handle = clock.request(step);
  };
  handle = clock.request(step);
  return () => clock.cancel(handle);
}
