// The keeper's clock for tests: pauses and periodic beats are recorded and
// handed to the test instead of waiting on real or fake timers.
import { set_language } from '../i18n';
import { initial_shell_state, shell_state } from '../shell/shell_state.svelte';
import { initial_terminal_state, terminal_state } from '../shell/terminal_state.svelte';
import { dismiss_toast, toasts } from '../shell/toasts.svelte';
import { run_sql } from '../statements/loopback_host';
import type { FakeTerminals } from './fake_terminals';
import { keeper_environment, type KeeperEnvironment } from './keeper';
import { reset_layout_memory } from './layout_memory.svelte';
import { no_user_sync, terminal_user_sync } from './user_sync_slot';

// `beat` resolves when that beat or tick has done its work.
export type Repeating = { ms: number; beat: () => Promise<void>; stopped: boolean };

export class KeeperClock {
  pauses: number[] = [];
  repeating: Repeating[] = [];
  // Called at each pause, before it ends; may change the world meanwhile.
  on_pause: ((ms: number, index: number) => void | Promise<void>) | null = null;
  private readonly original: KeeperEnvironment = { ...keeper_environment };

  install(random: () => number = () => 0.5): void {
    this.pauses = [];
    this.repeating = [];
    this.on_pause = null;
    keeper_environment.random = random;
    keeper_environment.sleep = async (ms) => {
      this.pauses.push(ms);
      await this.on_pause?.(ms, this.pauses.length - 1);
      await Promise.resolve();
    };
    keeper_environment.repeat = (ms, beat) => {
      const entry: Repeating = { ms, beat, stopped: false };
      this.repeating.push(entry);
      return () => {
        entry.stopped = true;
      };
    };
  }

  restore(): void {
    Object.assign(keeper_environment, this.original);
  }

  // The pauses other than the 50 ms steps spent waiting out terminal work.
  backoff_pauses(): number[] {
    return this.pauses.filter((ms) => ms !== 50);
  }
}

// A seeded uniform source in [0, 1) (a small linear congruential generator).
export function seeded_random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

// A fresh interface and the named tables emptied, before each test.
export async function reset_terminal_world(fake: FakeTerminals, tables: string[]): Promise<void> {
  set_language('en');
  fake.reset();
  Object.assign(terminal_state, initial_terminal_state());
  Object.assign(shell_state, initial_shell_state());
  reset_layout_memory();
  terminal_user_sync.run = no_user_sync;
  for (const toast of [...toasts]) dismiss_toast(toast.id);
  for (const table of tables) await run_sql(`DELETE FROM ${table}`);
}

declare const setImmediate: (callback: (value?: unknown) => void) => unknown;
export async function until(condition: () => boolean | Promise<boolean>): Promise<void> {
  while (!(await condition())) await new Promise((resolve) => setImmediate(resolve));
}

// A manual connect leaves its profile choice and its save running; a test
// waits for both so that neither lands in the next test.
export async function manual_connect_settled(fake: FakeTerminals): Promise<void> {
  await until(() => shell_state.saved_connection !== null && fake.calls('probe_device').length > 0 && !terminal_state.sync_busy);
}
