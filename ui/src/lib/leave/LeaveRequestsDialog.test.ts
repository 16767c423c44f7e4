// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { finish_animations_at_once, install_browser_stubs } from '../components/testing';
import { set_language } from '../i18n';
import { toasts } from '../shell/toasts.svelte';
import type { LeaveRequest } from '../commands/leave';
import { administrator_mode, fresh_leave_form, leave_request_input, type LeaveBackend } from './leave_dialog';

install_browser_stubs();
const { default: LeaveRequestsDialog } = await import('./LeaveRequestsDialog.svelte');
beforeAll(() => finish_animations_at_once());
afterEach(() => {
  cleanup();
  set_language('en');
  toasts.splice(0);
});

const request = (id: number, status: string, extra: Partial<LeaveRequest> = {}): LeaveRequest => ({
  id,
  user_id: id,
  user_name: `Person ${id}`,
  leave_type: 'annual',
  start_date: '2025-03-10',
  end_date: '2025-03-12',
  status,
  reason: '',
  ...extra,
});

function fake_backend(list: LeaveRequest[]) {
  return {
    fetch_leave_requests: vi.fn(async () => list),
    submit_leave_request: vi.fn(async () => request(99, 'pending')),
    set_leave_status: vi.fn(async () => request(1, 'approved')),
    set_leave_status_bulk: vi.fn(async () => 2),
  } satisfies LeaveBackend;
}

const users = [
  { uid: 1, name: 'Amal Nasser', user_id: '101' },
  { uid: 2, name: 'Basem Fahmy', user_id: '102' },
];

describe('leave request rules', () => {
  it.each([
    [null, true],
    [{ uid: 1, name: 'A', privilege: 0 }, false],
    [{ uid: 1, name: 'A', privilege: 1 }, false],
    [{ uid: 1, name: 'A', privilege: 2 }, true],
    [{ uid: 1, name: 'A', privilege: 14 }, true],
  ])('administrator mode for %o is %s', (user, expected) => {
    expect(administrator_mode(user)).toBe(expected);
  });

  it.each([
    [{ employee: '0' }, true, null, { error: 'Select an employee' }],
    [{ employee: '2', start_date: '2025-03-10', end_date: '2025-03-09' }, true, null, { error: 'End date must be on or after start date' }],
    [
      { employee: '2', start_date: '2025-03-10' },
      true,
      null,
      { input: { user_id: 2, leave_type: 'annual', start_date: '2025-03-10', end_date: '2025-03-10', reason: '' } },
    ],
    // An employee files for themself; without an employee there is nobody.
    [{ employee: '0', start_date: '2025-03-10', end_date: '2025-03-11' }, false, { uid: 7, name: 'S' }, { input: { user_id: 7, leave_type: 'annual', start_date: '2025-03-10', end_date: '2025-03-11', reason: '' } }],
    [{ employee: '0' }, false, null, { error: 'Select an employee' }],
    // An empty start date is the backend's to refuse.
    [{ employee: '1' }, true, null, { input: { user_id: 1, leave_type: 'annual', start_date: '', end_date: '', reason: '' } }],
  ])('%o (administrator %s, current %o)', (fields, administrator, current, expected) => {
    expect(leave_request_input({ ...fresh_leave_form(), ...fields }, administrator, current)).toEqual(expected);
  });
});

describe('leave dialog', () => {
  it('refuses a request without an employee or with the end before the start, without a call', async () => {
    const backend = fake_backend([]);
    const user = userEvent.setup();
    render(LeaveRequestsDialog, { users, onclose: () => {}, backend });
    await screen.findByText('No leave requests');
    await user.click(screen.getByRole('button', { name: 'Request Leave' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Select an employee');
    // An end typed before the start: the picker refuses it, the form says why.
    await user.click(document.querySelector<HTMLElement>('[data-leave-employee]')!);
    await user.click(await screen.findByRole('option', { name: 'Amal Nasser' }));
    const [start, end] = screen.getAllByRole('group').filter((node) => node.closest('[data-leave-form]') && node.querySelector('[role="spinbutton"]'));
    await user.click(start.querySelector<HTMLElement>('[role="spinbutton"]')!);
    await user.keyboard('10032025');
    await user.click(end.querySelector<HTMLElement>('[role="spinbutton"]')!);
    await user.keyboard('09032025');
    await user.click(screen.getByRole('button', { name: 'Request Leave' }));
    await waitFor(() => expect(document.querySelector('[data-leave-error]')!.textContent).toBe('End date must be on or after start date'));
    expect(backend.submit_leave_request).not.toHaveBeenCalled();
  });

  it('lists requests: boxes and buttons only on pending rows, "#" and the uid for a missing name', async () => {
    const backend = fake_backend([request(1, 'approved'), request(2, 'rejected'), request(3, 'pending', { user_name: '', user_id: 42 })]);
    render(LeaveRequestsDialog, { users, onclose: () => {}, backend });
    await screen.findByText('#42');
    expect(document.querySelectorAll('[data-leave-select]').length).toBe(1);
    expect(document.querySelectorAll('[data-leave-approve]').length).toBe(1);
    expect(document.querySelector('[data-leave-subtitle]')!.textContent!.trim()).toBe('1 Pending');
    cleanup();
    render(LeaveRequestsDialog, { users, onclose: () => {}, backend: fake_backend([request(1, 'approved')]) });
    await screen.findByText('Person 1');
    expect(document.querySelector('[data-leave-select-all]')).toBeNull();
  });

  for (const language of ['en', 'ar']) {
    it(`decides by keyboard, one and then two at once (${language})`, async () => {
      set_language(language);
      const backend = fake_backend([request(1, 'pending'), request(2, 'pending'), request(3, 'approved')]);
      const changed = vi.fn();
      const user = userEvent.setup();
      render(LeaveRequestsDialog, { users, onclose: () => {}, onchanged: changed, backend });
      await screen.findByText('Person 1');
      const arrow = document.querySelector('[data-leave-row="1"] [data-leave-dates]')!.textContent!;
      expect(arrow).toContain(language === 'ar' ? '←' : '→');
      // Approve the first one from the keyboard.
      document.querySelector<HTMLElement>('[data-leave-row="1"] [data-leave-approve]')!.focus();
      await user.keyboard('{Enter}');
      await waitFor(() => expect(backend.set_leave_status).toHaveBeenCalledWith(1, 'approved'));
      await waitFor(() => expect(changed).toHaveBeenCalledTimes(1));
      expect(toasts.at(-1)?.message).toBe(language === 'ar' ? 'تمت الموافقة على الإجازة' : 'Leave approved');
      // Both pending ones by the select-all box, then rejected in one call.
      const all = document.querySelector<HTMLElement>('[data-leave-select-all]')!;
      all.focus();
      await user.keyboard(' ');
      await waitFor(() => expect(document.querySelector('[data-leave-bulk]')).not.toBeNull());
      expect(document.querySelector('[data-leave-selected-count]')!.textContent).toContain('2');
      document.querySelector<HTMLElement>('[data-leave-bulk-reject]')!.focus();
      await user.keyboard('{Enter}');
      await waitFor(() => expect(document.querySelector('[data-leave-bulk]')).toBeNull());
      expect(backend.set_leave_status_bulk).toHaveBeenCalledTimes(1);
      expect(backend.set_leave_status_bulk).toHaveBeenCalledWith([1, 2], 'rejected');
      expect(toasts.at(-1)?.message).toBe(language === 'ar' ? 'تم رفض الإجازة' : 'Leave rejected');
      expect(changed).toHaveBeenCalledTimes(2);
    });
  }

  it('keeps the selection when a bulk decision fails', async () => {
    const backend = fake_backend([request(1, 'pending'), request(2, 'pending')]);
    backend.set_leave_status_bulk.mockRejectedValueOnce('Bulk update leave: database is locked');
    const user = userEvent.setup();
    render(LeaveRequestsDialog, { users, onclose: () => {}, backend });
    await screen.findByText('Person 1');
    await user.click(document.querySelector<HTMLElement>('[data-leave-select-all]')!);
    await user.click(document.querySelector<HTMLElement>('[data-leave-bulk-approve]')!);
    await waitFor(() => expect(toasts.at(-1)?.type).toBe('error'));
    expect(document.querySelector('[data-leave-selected-count]')!.textContent).toContain('2');
  });

  it('files a request for the chosen employee, sending the start date as the end', async () => {
    const backend = fake_backend([]);
    const changed = vi.fn();
    const user = userEvent.setup();
    render(LeaveRequestsDialog, { users, onclose: () => {}, onchanged: changed, backend });
    await screen.findByText('No leave requests');
    await user.click(document.querySelector<HTMLElement>('[data-leave-employee]')!);
    await user.keyboard('102');
    await user.click(await screen.findByRole('option', { name: 'Basem Fahmy' }));
    const start = screen.getAllByRole('spinbutton').filter((node) => node.closest('[data-leave-form]'));
    expect(start.length).toBeGreaterThan(0);
    await user.click(start[0]);
    await user.keyboard('10032025');
    await user.click(screen.getByRole('button', { name: 'Request Leave' }));
    await waitFor(() => expect(backend.submit_leave_request).toHaveBeenCalledTimes(1));
    expect(backend.submit_leave_request).toHaveBeenCalledWith({ user_id: 2, leave_type: 'annual', start_date: '2025-03-10', end_date: '2025-03-10', reason: '' });
    await waitFor(() => expect(changed).toHaveBeenCalledTimes(1));
    expect(toasts.at(-1)?.message).toBe('Leave requested');
    expect(document.querySelector('[data-leave-employee]')!.textContent).toContain('Select employee...');
  });
});
