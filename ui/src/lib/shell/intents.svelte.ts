// Navigation intents: a request to open a page in a given state, kept as a
// shared record with a counter. A page compares the counter with the last one
// it applied, so a request raised before the page's code loaded is applied
// when the page first mounts, and exactly once.
import { untrack } from 'svelte';
import type { AnomalyKind } from '../anomalies';

export type AttendanceViewIntent = { key: number; mode: 'records' | 'hours'; anomalies: AnomalyKind[] | null };

export const attendance_view_intent: AttendanceViewIntent = $state({ key: -1, mode: 'records', anomalies: null });
export const payroll_view_intent: { key: number; view: string } = $state({ key: -1, view: 'run' });
export const new_employee_intent: { key: number } = $state({ key: 0 });
// A chosen search result's label for the pages' own search fields; a page
// that takes it shows it there, where the user sees and clears it.
export const page_search_intent: { key: number; label: string } = $state({ key: -1, label: '' });

function request_attendance_view(mode: 'records' | 'hours', anomalies: AnomalyKind[] | null): void {
  attendance_view_intent.mode = mode;
  attendance_view_intent.anomalies = anomalies;
  attendance_view_intent.key += 1;
}

export function request_attendance_hours(): void {
  request_attendance_view('hours', null);
}

export function request_attendance_exceptions(): void {
  request_attendance_view('records', ['late', 'missing_punch', 'duplicate']);
}

export function request_attendance_late(): void {
  request_attendance_view('records', ['late']);
}

export function request_payroll_view(view: string): void {
  payroll_view_intent.view = view;
  payroll_view_intent.key += 1;
}

export function request_new_employee(): void {
  new_employee_intent.key += 1;
}

export function request_page_search(label: string): void {
  page_search_intent.label = label;
  page_search_intent.key += 1;
}

// The label of a search request newer than the caller's last one, which
// `applied` keeps; null when there is none.
function take_page_search(applied: { key: number }): string | null {
  const key = page_search_intent.key;
  if (key < 0 || key === applied.key) return null;
  applied.key = key;
  return page_search_intent.label;
}

// A page's effect that hands each newer chosen search result to `apply`, at
// once (call while the page is set up).
export function follow_page_search(applied: { key: number }, apply: (label: string) => void): void {
  $effect(() => {
    const label = take_page_search(applied);
    if (label !== null) untrack(() => apply(label));
  });
}
