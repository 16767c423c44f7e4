// The choice of record widths against the real program's profile table, the
// probe answered at the command bridge. The project runs this file in two
// zones, so the 24-hour test cannot lean on the local offset.
import { afterAll, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { run_sql, select_sql, start_host_answering, stop_host, with_host } from '../statements/loopback_host';

vi.mock('../database', async (original) => ({
  ...(await original<typeof import('../database')>()),
  schedule_reencryption: () => undefined,
}));

import { initial_terminal_state, terminal_state } from '../shell/terminal_state.svelte';
import { store_device_profile, type DeviceInfo } from '../statements';
import { FakeTerminals, probe_report } from './fake_terminals';
import { layout_memory, learned_record_widths, reset_layout_memory, unsupported_commands } from './layout_memory.svelte';
import { choose_terminal_profile, probed_at_time, remember_user_record_width, reprobe_current_terminal } from './profile';

const fake = new FakeTerminals();
let info: DeviceInfo;

const probes = () => fake.calls('probe_device').length;

describe('probed_at', () => {
  test('is read as UTC whatever the zone', () => {
    expect(probed_at_time('2026-03-08 07:30:00')).toBe(Date.UTC(2026, 2, 8, 7, 30, 0));
    expect(probed_at_time('2026-11-01 01:30')).toBe(Date.UTC(2026, 10, 1, 1, 30, 0));
    expect(probed_at_time('')).toBeNaN();
  });
});

describe.skipIf(!with_host)('choosing a terminal profile', () => {
  beforeAll(async () => {
    await start_host_answering(fake.handle);
  }, 60_000);
  afterAll(stop_host);

  beforeEach(async () => {
    fake.reset();
    Object.assign(terminal_state, initial_terminal_state());
    reset_layout_memory();
    await run_sql('DELETE FROM device_profiles');
    const terminal = fake.add('10.0.0.2', 'P1');
    terminal.probe = probe_report('P1', { user_rec_width: 28, att_rec_width: 16 });
    fake.connected = '10.0.0.2';
    info = terminal.info;
  });

  async function stored(serial: string, confidence: 'high' | 'low', age_hours: number, platform = 'ZEM560') {
    await store_device_profile(
      probe_report(serial, {
        platform,
        confidence,
        att_rec_confidence: 'low',
        user_rec_confidence: 'high',
        user_rec_width: 72,
        att_rec_width: 40,
      }),
    );
    await run_sql(
      `UPDATE device_profiles SET probed_at = datetime('now', '-${age_hours} hours'), unsupported_commands = 'unlock' WHERE serial = $1`,
      [serial],
    );
  }

  test.each([
    ['a stored "high" profile is applied', 'high', 100, false],
    ['a 22-hour-old profile is applied', 'low', 22, false],
    ['a 25-hour-old profile is probed again', 'low', 25, true],
  ] as const)('%s', async (_, confidence, age, probed) => {
    await stored('P1', confidence, age);
    await choose_terminal_profile(info, false, true);
    expect(probes()).toBe(probed ? 1 : 0);
    expect(learned_record_widths()).toEqual(probed ? { attRecWidth: 16, userRecWidth: 28 } : { attRecWidth: null, userRecWidth: 72 });
    expect(unsupported_commands()).toEqual(['unlock']);
  });

  test('a "high" profile of the same model is copied under this serial and applied', async () => {
    await stored('TWIN', 'high', 100);
    await choose_terminal_profile(info, false, true);
    expect(probes()).toBe(0);
    expect(learned_record_widths()).toEqual({ attRecWidth: null, userRecWidth: 72 });
    expect(await select_sql("SELECT serial, user_rec_width, confidence FROM device_profiles WHERE serial = 'P1'")).toEqual([
      { serial: 'P1', user_rec_width: 72, confidence: 'high' },
    ]);
  });

  test('a failed probe keeps the widths and the refused commands', async () => {
    layout_memory.widths = { attRecWidth: 40, userRecWidth: 72 };
    layout_memory.unsupported = ['unlock'];
    fake.fail('10.0.0.2', 'probe_device', 'Read attendance buffer failed');
    await choose_terminal_profile(info);
    expect(probes()).toBe(1);
    expect(learned_record_widths()).toEqual({ attRecWidth: 40, userRecWidth: 72 });
    expect(unsupported_commands()).toEqual(['unlock']);
    expect(layout_memory.last_profiled).toEqual(info);
    expect(terminal_state.sync_busy).toBe(false);
  });

  test.each([
    ['quiet: no flag', true, false, [false], false],
    ['not quiet: the flag held during the probe only', false, false, [true], false],
    ['not quiet under a held flag: left held', false, true, [true], true],
  ])('%s', async (_, quiet, held, during, after) => {
    terminal_state.sync_busy = held;
    const seen: boolean[] = [];
    fake.on_command = (name) => {
      if (name === 'probe_device') seen.push(terminal_state.sync_busy);
    };
    await choose_terminal_profile(info, false, quiet);
    expect(seen).toEqual(during);
    expect(terminal_state.sync_busy).toBe(after);
    expect(learned_record_widths()).toEqual({ attRecWidth: 16, userRecWidth: 28 });
  });

  test('a forced reprobe of the last profiled terminal, and a width learned by a write', async () => {
    await stored('P1', 'high', 1);
    await choose_terminal_profile(info, false, true);
    expect(probes()).toBe(0);
    await reprobe_current_terminal();
    expect(probes()).toBe(1);
    await remember_user_record_width('P1', 72);
    expect(learned_record_widths()).toEqual({ attRecWidth: 16, userRecWidth: 72 });
    expect(await select_sql("SELECT user_rec_width, user_rec_confidence FROM device_profiles WHERE serial = 'P1'")).toEqual([
      { user_rec_width: 72, user_rec_confidence: 'high' },
    ]);
  });
});
