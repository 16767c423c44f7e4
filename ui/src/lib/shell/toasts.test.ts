import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { dismiss_toast, pause_toast, resume_toast, show_toast, toasts } from './toasts.svelte';

beforeEach(() => {
  vi.useFakeTimers();
  toasts.length = 0;
});
afterEach(() => vi.useRealTimers());

const shown = (id: number) => toasts.some((toast) => toast.id === id);

describe('notification store', () => {
  it('gives rising ids, the default kind and duration, and closes on time', () => {
    const first = show_toast('Saved', 'success');
    const second = show_toast('Heads up');
    expect(second).toBe(first + 1);
    expect(toasts.find((t) => t.id === second)).toMatchObject({ type: 'info', duration: 4000, remaining: 4000, paused: false });
    vi.advanceTimersByTime(3999);
    expect(shown(second)).toBe(true);
    vi.advanceTimersByTime(1);
    expect(toasts).toEqual([]);
  });

  it('keeps a notification of duration 0 until dismissed; pausing and resuming change nothing', () => {
    const id = show_toast('Terminal lost', 'error', 0);
    pause_toast(id);
    resume_toast(id);
    vi.advanceTimersByTime(600_000);
    expect(shown(id)).toBe(true);
    dismiss_toast(id);
    expect(shown(id)).toBe(false);
  });

  it('closes a notification paused at 1500 of 4000 ms 2500 ms after it resumes', () => {
    const id = show_toast('Synced', 'success', 4000);
    vi.advanceTimersByTime(1500);
    pause_toast(id);
    pause_toast(id); // a second pause takes nothing more off
    vi.advanceTimersByTime(60_000);
    expect(toasts.find((t) => t.id === id)).toMatchObject({ paused: true, remaining: 2500 });
    resume_toast(id);
    vi.advanceTimersByTime(2499);
    expect(shown(id)).toBe(true);
    vi.advanceTimersByTime(1);
    expect(shown(id)).toBe(false);
  });

  it('ignores ids that are gone', () => {
    const id = show_toast('Gone');
    dismiss_toast(id);
    expect(() => (pause_toast(id), resume_toast(id), dismiss_toast(id))).not.toThrow();
    expect(toasts).toEqual([]);
  });
});
