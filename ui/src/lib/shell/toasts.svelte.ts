// The notification store: every part of the interface reports through
// show_toast; the stack on screen reads `toasts` and pauses a notification
// while the pointer or the focus is on it. Each running notification has one
// timer, and pausing freezes what is left of its time.
export type ToastKind = 'success' | 'error' | 'info' | 'warning';
export type ToastAction = { label: string; run: () => unknown };

export type Toast = {
  id: number;
  message: string;
  type: ToastKind;
  duration: number;
  remaining: number;
  paused: boolean;
  action?: ToastAction;
};

export const toasts: Toast[] = $state([]);

const timers = new Map<number, { handle: ReturnType<typeof setTimeout>; started: number }>();
let next_id = 0;

function find(id: number): Toast | undefined {
  return toasts.find((toast) => toast.id === id);
}

function cancel_timer(id: number): void {
  const timer = timers.get(id);
  if (timer) clearTimeout(timer.handle);
  timers.delete(id);
}

function start_timer(id: number, ms: number): void {
  cancel_timer(id);
  timers.set(id, { handle: setTimeout(() => dismiss_toast(id), ms), started: Date.now() });
}

export function show_toast(message: string, type: ToastKind = 'info', duration = 4000, action?: ToastAction): number {
  const id = next_id++;
  toasts.push({ id, message, type, duration, remaining: duration, paused: false, action });
  if (duration > 0) start_timer(id, duration);
  return id;
}

export function dismiss_toast(id: number): void {
  cancel_timer(id);
  const index = toasts.findIndex((toast) => toast.id === id);
  if (index >= 0) toasts.splice(index, 1);
}

export function pause_toast(id: number): void {
  const toast = find(id);
  if (!toast || toast.paused) return;
  toast.paused = true;
  const timer = timers.get(id);
  if (timer) toast.remaining = Math.max(0, toast.remaining - (Date.now() - timer.started));
  cancel_timer(id);
}

export function resume_toast(id: number): void {
  const toast = find(id);
  if (!toast || !toast.paused || toast.duration <= 0) return;
  toast.paused = false;
  start_timer(id, toast.remaining);
}
