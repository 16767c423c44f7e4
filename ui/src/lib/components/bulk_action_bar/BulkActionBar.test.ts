// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createRawSnippet, tick } from 'svelte';
import { cleanup, render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { set_language } from '../../i18n';

// jsdom has no matchMedia, and 'svelte/motion' reads it as soon as it loads, so
// the stub comes before the component's import. The flag is read on every use.
const motion = vi.hoisted(() => {
  const state = { reduced: false };
  Object.defineProperty(window, 'matchMedia', {
    configurable: true,
    value: (query: string) => ({
      media: query,
      get matches() {
        return query.includes('prefers-reduced-motion') && state.reduced;
      },
      addEventListener() {},
      removeEventListener() {},
      addListener() {},
      removeListener() {},
      onchange: null,
      dispatchEvent: () => false,
    }),
  });
  return state;
});

const { default: BulkActionBar } = await import('./BulkActionBar.svelte');

// Svelte plays transitions with the Web Animations API, which jsdom lacks: a
// stand-in records each animation's length and finishes it at once.
let animation_lengths: number[] = [];
beforeEach(() => {
  animation_lengths = [];
  (Element.prototype as unknown as { animate: unknown }).animate = function (
    _keyframes: unknown,
    options: { duration: number },
  ) {
    animation_lengths.push(options.duration);
    const animation = {
      currentTime: options.duration,
      playState: 'finished',
      effect: null as unknown,
      cancel() {},
      set onfinish(done: () => void) {
        queueMicrotask(done);
      },
    };
    return animation;
  };
});

afterEach(() => {
  cleanup();
  motion.reduced = false;
  set_language('en');
});

const actions = createRawSnippet(() => ({ render: () => '<button type="button">Approve</button>' }));

describe('BulkActionBar', () => {
  it('is a labelled group with the count and the actions', () => {
    render(BulkActionBar, { count: 3, ariaLabel: 'Selected punches', children: actions });
    const bar = screen.getByRole('group', { name: 'Selected punches' });
    expect(bar.textContent).toContain('3');
    expect(screen.getByRole('button', { name: 'Approve' })).toBeTruthy();
    expect(bar.contains(screen.getByRole('button', { name: 'Approve' }))).toBe(true);
  });

  it('is labelled "Bulk actions" unless told otherwise', () => {
    render(BulkActionBar, { count: 1 });
    expect(screen.getByRole('group', { name: 'Bulk actions' })).toBeTruthy();
  });

  it('says the count with the given wording', () => {
    render(BulkActionBar, { count: 12, countLabel: (count: number) => `${count} rows selected` });
    expect(screen.getByRole('group').textContent).toContain('12 rows selected');
  });

  it('is absent while nothing is selected', () => {
    render(BulkActionBar, { count: 0, children: actions });
    expect(screen.queryByRole('group')).toBeNull();
  });

  it('offers no clear button without onclear', () => {
    render(BulkActionBar, { count: 2, clearLabel: 'Clear selection', children: actions });
    expect(screen.getAllByRole('button').map((button) => button.textContent?.trim())).toEqual(['Approve']);
  });

  it('offers a clear button with its label that calls onclear, by mouse and keyboard', async () => {
    const onclear = vi.fn();
    render(BulkActionBar, { count: 2, clearLabel: 'Clear selection', onclear, children: actions });
    const clear = screen.getByRole('button', { name: 'Clear selection' });
    const user = userEvent.setup();
    await user.click(clear);
    await user.tab({ shift: true });
    await user.tab();
    expect(document.activeElement).toBe(clear);
    await user.keyboard('{Enter}');
    expect(onclear).toHaveBeenCalledTimes(2);
  });

  it('names a clear button that was given no label', () => {
    render(BulkActionBar, { count: 2, onclear: () => {} });
    expect(screen.getByRole('button', { name: 'Clear all' })).toBeTruthy();
  });

  it.each([
    ['moves in over 220 ms and out over 160 ms', false, 220, 160],
    ['appears and goes without motion when the system asks for less', true, 0, 0],
  ])('%s', async (_case, reduced, enter, leave) => {
    motion.reduced = reduced;
    const { rerender } = render(BulkActionBar, { count: 0 });
    await rerender({ count: 4 });
    await vi.waitFor(() => expect(screen.getByRole('group')).toBeTruthy());
    await tick();
    expect(Math.max(0, ...animation_lengths)).toBe(enter);
    animation_lengths = [];
    await rerender({ count: 0 });
    await vi.waitFor(() => expect(screen.queryByRole('group')).toBeNull());
    expect(Math.max(0, ...animation_lengths)).toBe(leave);
  });
});
