import { describe, expect, it } from 'vitest';
import { raise_data_refresh_key } from './shell_state.svelte';
import { note_backend_call } from '../write_stamp';
import { ChangesWhileHidden } from './changes_while_hidden';

describe('changes while a page was hidden', () => {
  // [what happened while hidden, whether the page reads again when shown]
  it.each([
    ['nothing: not read again', () => {}, false],
    ['reads and the heartbeat only: not read again', () => ['plugin:sql|select', 'get_shift_calendar_range', 'list_managed_devices', 'ping_device'].forEach(note_backend_call), false],
    ['an employee saved: read again', () => note_backend_call('plugin:sql|execute'), true],
    ['a shift published: read again', () => note_backend_call('save_shift_assignment'), true],
    ['a data reload of the shell: read again', raise_data_refresh_key, true],
  ])('%s', (_, happen, read_again) => {
    const changes = new ChangesWhileHidden();
    changes.hidden();
    happen();
    expect(changes.shown()).toBe(read_again);
    // Once per showing.
    expect(changes.shown()).toBe(false);
  });

  it('a page never hidden has nothing to read again', () => {
    const changes = new ChangesWhileHidden();
    note_backend_call('plugin:sql|execute');
    expect(changes.shown()).toBe(false);
  });
});
