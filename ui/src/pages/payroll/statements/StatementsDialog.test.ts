// @vitest-environment jsdom
// The statements dialog on a fake command bridge, in both text directions:
// the frame, the recipients with their nets and badges, the search, the
// refresh while preparing, a failed opening and its retry, and the keyboard.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import type { Batch } from '../../../lib/commands';
import { install_browser_stubs } from '../../../lib/components/testing';
import { format_date_text, set_language, translate } from '../../../lib/i18n';
import { format_money } from '../../../lib/payroll';
import { manual_config as config, recipient } from './test_fixtures';

vi.mock('../../../lib/transport', () => import('../fake_bridge'));
const { bridge } = await import('../fake_bridge');

install_browser_stubs();
const { StatementsDialogState } = await import('./dialog_state.svelte');
const { StatementSettings } = await import('./statement_settings.svelte');
const { default: StatementsDialog } = await import('./StatementsDialog.svelte');

const batch: Batch = {
  id: 'b1',
  currency: 'USD',
  connection: 'c',
  sender: '',
  recipients: [
    recipient(1, 'Amal Hassan', '+201001234567', 'ready', 912345),
    recipient(2, 'Brian Cole', '+447700900123', 'submitted', 500000),
    recipient(3, 'Carim', '', 'missing_phone', 100000),
    recipient(4, 'Dalia', '+201001234567', 'duplicate_phone', 200000),
    recipient(5, 'Essam', '0122', 'missing_calculation', null),
    { ...recipient(6, 'Farah', '+201229990000', 'failed', 300000), error_code: 'meta_131026' },
  ],
};

// Prepares wait for the test unless `answer` is set.
type Pending = { resolve: (value: unknown) => void; reject: (error: unknown) => void };
let prepares: Pending[];
let answer: (() => unknown) | null;

beforeEach(() => {
  bridge.calls.length = 0;
  prepares = [];
  answer = () => batch;
  bridge.handlers = {
    whatsapp_get_config: () => config,
    statement_get_branding: () => ({ company_name: '', logo_data_url: '' }),
    whatsapp_prepare: () => (answer ? answer() : new Promise((resolve, reject) => prepares.push({ resolve, reject }))),
  };
});
afterEach(() => {
  cleanup();
  set_language('en');
});

const frame = () => document.querySelector<HTMLElement>('[data-statements-dialog]')!;
const row = (user_id: number) => frame().querySelector<HTMLElement>(`[data-recipient="${user_id}"]`)!;
const rows = () => [...frame().querySelectorAll<HTMLElement>('[data-recipient]')].map((one) => Number(one.dataset.recipient));
const refresh_button = () => frame().querySelector<HTMLButtonElement>('[data-statements-refresh]')!;

async function open_dialog(language: 'en' | 'ar') {
  set_language(language);
  const settings = new StatementSettings();
  const dialog = new StatementsDialogState(settings);
  render(StatementsDialog, { dialog, settings });
  void dialog.show({ kind: 'period', period_id: 3 }, { start: '2026-11-01', end: '2026-11-30' });
  await waitFor(() => expect(frame()).toBeTruthy());
  return { dialog, user: userEvent.setup() };
}

describe.each(['en', 'ar'] as const)('statements dialog (%s)', (language) => {
  it('shows the period, the sharing badge and every recipient with net, badge and notes', async () => {
    await open_dialog(language);
    await waitFor(() => expect(rows()).toEqual([1, 2, 3, 4, 5, 6]));
    const dialog_box = screen.getByRole('dialog');
    expect(within(dialog_box).getByRole('heading', { name: translate('payroll.whatsapp.title') })).toBeTruthy();
    expect(frame().querySelector('[data-statements-dates]')?.textContent).toBe(`${format_date_text('2026-11-01')} – ${format_date_text('2026-11-30')}`);
    expect(frame().querySelector('[data-delivery-badge]')?.textContent).toBe(translate('payroll.statements.sharing_mode'));
    expect(screen.getByRole('tab', { name: translate('payroll.statements.reports_tab') }).getAttribute('aria-selected')).toBe('true');

    expect(row(1).querySelector('[data-recipient-net]')?.textContent?.trim()).toBe(format_money(912345, 'USD'));
    expect(row(5).querySelector('[data-recipient-net]')?.textContent?.trim()).toBe('—');
    expect(row(1).querySelector('[data-recipient-status]')?.className).toContain('text-success');
    expect(row(2).querySelector('[data-recipient-status]')?.textContent).toBe(translate('payroll.whatsapp.status.submitted'));
    expect(row(3).querySelector('[data-recipient-status]')?.className).toContain('text-warning');
    // PDF only where a statement exists but cannot go to a chat.
    expect(rows().filter((id) => row(id).querySelector('[data-pdf-available]'))).toEqual([3, 4]);
    expect(row(6).querySelector('[data-provider-code]')?.textContent?.trim()).toBe(translate('payroll.whatsapp.provider_code', { code: 'meta_131026' }));
    expect(frame().querySelector('[data-pdf-count]')?.textContent).toBe(translate('payroll.statements.pdf_count', { count: 5 }));
    expect(frame().querySelector('[data-share-count]')?.textContent).toBe(translate('payroll.statements.share_count', { count: 3 }));
    expect(frame().querySelector('[data-search-count]')).toBeNull();
  });

  it('searches by Arabic-Indic digits, counts what it shows, and clears by its button', async () => {
    const { user } = await open_dialog(language);
    await waitFor(() => expect(rows()).toHaveLength(6));
    const search = screen.getByRole('searchbox', { name: translate('payroll.statements.search') });
    await user.type(search, '٠١٠٠');
    expect(rows()).toEqual([1, 4]);
    const count = frame().querySelector('[data-search-count]')?.textContent?.replace(/\s+/g, ' ').trim();
    expect(count).toBe(
      `${translate('payroll.statements.search_count', { shown: 2, total: 6 })} · ${translate('payroll.statements.filter_hint', { count: 5 })}`,
    );
    await user.clear(search);
    await user.type(search, 'zz');
    expect(rows()).toEqual([]);
    expect(frame().querySelector('[data-statements-empty]')?.textContent?.trim()).toBe(translate('payroll.statements.no_matches'));
    await user.click(screen.getByRole('button', { name: translate('common.clear_search') }));
    expect(rows()).toHaveLength(6);
    expect(document.activeElement).toBe(search);
    expect(frame().querySelector('[data-search-count]')).toBeNull();
  });

  it('disables Refresh while preparing, and shows the new batch when it answers', async () => {
    const { user } = await open_dialog(language);
    await waitFor(() => expect(rows()).toHaveLength(6));
    answer = null;
    await user.click(refresh_button());
    await waitFor(() => expect(prepares).toHaveLength(1));
    expect(refresh_button().disabled).toBe(true);
    prepares[0].resolve({ ...batch, recipients: batch.recipients.slice(0, 2) });
    await waitFor(() => expect(rows()).toEqual([1, 2]));
    expect(refresh_button().disabled).toBe(false);
  });

  it('shows a failed opening as its error line with a retry that opens again', async () => {
    answer = () => Promise.reject('payroll_invalid');
    const { user } = await open_dialog(language);
    const alert = await waitFor(() => within(frame()).getByRole('alert'));
    expect(alert.textContent?.trim()).toBe(translate('payroll.whatsapp.error.payroll_invalid'));
    answer = () => batch;
    await user.click(within(frame()).getByRole('button', { name: translate('payroll.whatsapp.refresh') }));
    await waitFor(() => expect(rows()).toHaveLength(6));
    expect(within(frame()).queryByRole('alert')).toBeNull();
    expect(bridge.calls.filter((call) => call.name === 'whatsapp_get_config')).toHaveLength(2);
  });

  it('shows the preparing line until the first batch, then the empty text for a batch without recipients', async () => {
    answer = null;
    await open_dialog(language);
    await waitFor(() => expect(prepares).toHaveLength(1));
    expect(frame().querySelector('[data-statements-preparing]')?.textContent?.trim()).toBe(translate('payroll.whatsapp.preparing'));
    prepares[0].resolve({ ...batch, recipients: [] });
    await waitFor(() => expect(frame().querySelector('[data-statements-empty]')?.textContent?.trim()).toBe(translate('payroll.whatsapp.empty')));
  });

  it('moves between the tabs with the arrow keys of its direction and closes on Escape', async () => {
    const { dialog, user } = await open_dialog(language);
    await waitFor(() => expect(rows()).toHaveLength(6));
    const reports = screen.getByRole('tab', { name: translate('payroll.statements.reports_tab') });
    reports.focus();
    await user.keyboard(language === 'ar' ? '{ArrowLeft}' : '{ArrowRight}');
    const settings = screen.getByRole('tab', { name: translate('payroll.statements.settings_tab') });
    expect(document.activeElement).toBe(settings);
    expect(dialog.tab).toBe('settings');
    await user.keyboard(language === 'ar' ? '{ArrowRight}' : '{ArrowLeft}');
    expect(dialog.tab).toBe('reports');
    await user.keyboard('{Escape}');
    expect(dialog.open).toBe(false);
  });

  it('stays open on Escape while a send runs, with the settings tab disabled', async () => {
    const { dialog, user } = await open_dialog(language);
    await waitFor(() => expect(rows()).toHaveLength(6));
    dialog.sending = true;
    await waitFor(() => expect(screen.getByRole('tab', { name: translate('payroll.statements.settings_tab') }).hasAttribute('disabled')).toBe(true));
    expect(refresh_button().disabled).toBe(true);
    await user.keyboard('{Escape}');
    expect(dialog.open).toBe(true);
    expect(frame()).toBeTruthy();
  });
});
