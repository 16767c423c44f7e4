// The dialog's opening, refresh and closing on a fake command bridge whose
// answers the test releases one by one: late answers are dropped, busy
// counts return to zero, failures read as the dialog's error.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Batch, PayrollSource, WhatsAppConfigView } from '../../../lib/commands';
import { set_language } from '../../../lib/i18n';
import { manual_config } from './test_fixtures';

vi.mock('../../../lib/transport', () => import('../fake_bridge'));
const { bridge } = await import('../fake_bridge');
const { StatementsDialogState } = await import('./dialog_state.svelte');

const batch = (id: string): Batch => ({ id, currency: 'EGP', connection: 'c', sender: '', recipients: [] });
const source: PayrollSource = { kind: 'period', period_id: 7 };
const dates = { start: '2026-11-01', end: '2026-11-30' };

// Each prepare waits until the test settles it.
type Pending = { resolve: (value: unknown) => void; reject: (error: unknown) => void; args: Record<string, unknown> };
let prepares: Pending[];

beforeEach(() => {
  bridge.calls.length = 0;
  prepares = [];
  bridge.handlers = {
    whatsapp_get_config: () => manual_config,
    whatsapp_prepare: (args) => new Promise((resolve, reject) => prepares.push({ resolve, reject, args })),
  };
});
afterEach(() => set_language('en'));

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
async function prepare_asked(count: number): Promise<void> {
  await vi.waitFor(() => expect(prepares).toHaveLength(count));
}

describe('attendance not current before the preparation', () => {
  const not_current = {
    code: 'attendance_not_current',
    user_id: 1,
    message: 'Amal (1): new punches on 2026-11-16 \u2014 not counted until those days are recalculated',
  };

  it.each([
    ['all current', [], []],
    ['days still not current after the rebuild', [not_current], [not_current]],
  ])('brings the source current once per opening, then prepares, keeping what remains (%s)', async (_name, remaining, shown) => {
    const order: string[] = [];
    bridge.handlers.whatsapp_prepare = () => {
      order.push('prepare');
      return batch('b1');
    };
    const check = vi.fn(async () => {
      order.push('check');
      return remaining;
    });
    const dialog = new StatementsDialogState(undefined, check);
    await dialog.show(source, dates);
    expect(check).toHaveBeenCalledWith(source, dates);
    expect(order).toEqual(['check', 'prepare']);
    expect(dialog.attendance_issues).toEqual(shown);
    await dialog.refresh();
    expect(order).toEqual(['check', 'prepare', 'prepare']);
    dialog.close();
    expect(dialog.attendance_issues).toEqual([]);
  });
});

describe('statements dialog state', () => {
  it('opens on the statements tab, prepares the source in the interface language and shows the batch', async () => {
    set_language('ar');
    const dialog = new StatementsDialogState();
    dialog.tab = 'settings';
    dialog.search = 'old';
    const opening = dialog.show(source, dates);
    expect(dialog.tab).toBe('reports');
    expect(dialog.search).toBe('');
    expect(dialog.busy).toBe(true);
    await prepare_asked(1);
    expect(prepares[0].args).toEqual({ source, locale: 'ar' });
    expect(dialog.preparing).toBe(true);
    prepares[0].resolve(batch('b1'));
    await opening;
    expect(dialog.batch?.id).toBe('b1');
    expect(dialog.manual).toBe(true);
    expect(dialog.busy).toBe(false);
  });

  it('drops an older preparation that answers after a newer one', async () => {
    const dialog = new StatementsDialogState();
    const opening = dialog.show(source, dates);
    await prepare_asked(1);
    const newer = dialog.prepare();
    await prepare_asked(2);
    prepares[1].resolve(batch('newer'));
    expect(await newer).toBe(true);
    expect(dialog.preparing).toBe(true);
    prepares[0].resolve(batch('older'));
    await opening;
    expect(dialog.batch?.id).toBe('newer');
    expect(dialog.preparing).toBe(false);
    // An older failure is dropped too.
    const third = dialog.prepare();
    const fourth = dialog.prepare();
    await prepare_asked(4);
    prepares[3].resolve(batch('fourth'));
    prepares[2].reject('database');
    await Promise.all([third, fourth]);
    expect(dialog.error).toBeNull();
    expect(dialog.batch?.id).toBe('fourth');
  });

  it('drops every answer that arrives after closing, and reopening starts clean', async () => {
    const dialog = new StatementsDialogState();
    const opening = dialog.show(source, dates);
    await prepare_asked(1);
    expect(dialog.close()).toBe(true);
    expect(dialog.open).toBe(false);
    expect(dialog.busy).toBe(false);
    prepares[0].resolve(batch('late'));
    await opening;
    expect(dialog.batch).toBeNull();
    expect(dialog.preparations).toBe(0);

    const again = dialog.show(source, dates);
    await prepare_asked(2);
    dialog.close();
    prepares[1].reject('database');
    await again;
    expect(dialog.error).toBeNull();
    expect(dialog.preparations).toBe(0);
  });

  it('keeps an answer of a closed opening out of the next opening', async () => {
    const dialog = new StatementsDialogState();
    const first = dialog.show(source, dates);
    await prepare_asked(1);
    dialog.close();
    const second = dialog.show({ kind: 'period', period_id: 8 }, dates);
    await prepare_asked(2);
    prepares[0].resolve(batch('closed'));
    await first;
    expect(dialog.batch).toBeNull();
    expect(dialog.preparing).toBe(true);
    prepares[1].resolve(batch('current'));
    await second;
    expect(dialog.batch?.id).toBe('current');
  });

  it('shows a failed opening as its error, and the retry runs the opening again', async () => {
    const dialog = new StatementsDialogState();
    const opening = dialog.show(source, dates);
    await prepare_asked(1);
    prepares[0].reject('payroll_invalid');
    await opening;
    expect(dialog.error).toBe('Resolve the payroll calculation issues before preparing statements.');
    expect(dialog.batch).toBeNull();
    expect(dialog.busy).toBe(false);
    const retry = dialog.run_opening();
    expect(dialog.error).toBeNull();
    await prepare_asked(2);
    prepares[1].resolve(batch('b2'));
    await retry;
    expect(dialog.batch?.id).toBe('b2');
  });

  it('stops the opening when the configuration cannot be read', async () => {
    bridge.handlers.whatsapp_get_config = () => Promise.reject('config_read');
    const dialog = new StatementsDialogState();
    await dialog.show(source, dates);
    await settle();
    expect(dialog.error).toBe('Could not read the saved WhatsApp connection.');
    expect(prepares).toHaveLength(0);
  });

  it('refreshes only while nothing runs, keeping the shown batch when the refresh fails', async () => {
    const prepared = vi.fn(async () => {});
    const dialog = new StatementsDialogState({ load: async () => {}, configured: () => {}, prepared, reset: () => {} });
    const opening = dialog.show(source, dates);
    await prepare_asked(1);
    await dialog.refresh();
    expect(prepares).toHaveLength(1);
    prepares[0].resolve(batch('b1'));
    await opening;
    expect(prepared).toHaveBeenCalledTimes(1);

    dialog.notice = 'PDF saved';
    const refresh = dialog.refresh();
    expect(dialog.notice).toBeNull();
    await prepare_asked(2);
    prepares[1].reject('http_502');
    await refresh;
    expect(dialog.error).toBe('Code: http_502');
    expect(dialog.batch?.id).toBe('b1');
    expect(prepared).toHaveBeenCalledTimes(1);

    const next = dialog.refresh();
    expect(dialog.error).toBeNull();
    await prepare_asked(3);
    prepares[2].resolve(batch('b3'));
    await next;
    expect(dialog.batch?.id).toBe('b3');
    expect(prepared).toHaveBeenCalledTimes(2);
  });

  it('refuses to close while a send, a save or an export runs; losing the source closes anyway', async () => {
    const reset = vi.fn();
    const dialog = new StatementsDialogState({ load: async () => {}, configured: () => {}, prepared: async () => {}, reset });
    const opening = dialog.show(source, dates);
    await prepare_asked(1);
    prepares[0].resolve(batch('b1'));
    await opening;
    for (const flag of ['sending', 'saving', 'exporting'] as const) {
      dialog[flag] = true;
      expect(dialog.close()).toBe(false);
      expect(dialog.open).toBe(true);
      dialog[flag] = false;
    }
    dialog.sending = true;
    dialog.lose_source();
    expect(dialog.open).toBe(false);
    expect(dialog.sending).toBe(false);
    expect(dialog.batch).toBeNull();
    expect(dialog.config).toBeNull();
    expect(reset).toHaveBeenCalledTimes(1);
  });

  it('shows the connected badge only for a checked, saved cloud configuration with consent', async () => {
    const cloud: WhatsAppConfigView = { ...manual_config, transport: 'cloud', has_token: true, business_account_id: '11', employees_consented: true };
    bridge.handlers.whatsapp_get_config = () => cloud;
    const dialog = new StatementsDialogState();
    const opening = dialog.show(source, dates);
    await prepare_asked(1);
    prepares[0].resolve(batch('b1'));
    await opening;
    expect(dialog.cloud).toBe(true);
    expect(dialog.connected).toBe(false);
    expect(dialog.setup_hint_shown).toBe(true);
    const connection = { sender: {} as never, template: { name: 't', language: 'en_US' } };
    dialog.check = { connection, snapshot: dialog.snapshot };
    expect(dialog.connected).toBe(true);
    expect(dialog.setup_hint_shown).toBe(false);
    dialog.config!.template_name = 'edited';
    expect(dialog.connected).toBe(false);
  });
});
