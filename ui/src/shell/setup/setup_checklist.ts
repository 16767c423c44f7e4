// The three steps of the setup checklist, what marks each done, and the one
// hint and action chosen by the first step still open.
import type { ConnectionConfig } from '../../lib/connection_config';

export type SetupStep = { key: string; done: boolean };

export type SetupAction =
  | { kind: 'open_page'; page: 'device' | 'attendance'; text_key: string }
  | { kind: 'sync_all'; text_key: string };

export type SetupGuidance = { hint_key: string; action: SetupAction | null };

// A row counts only once it names a terminal: the language switch saves a
// row with an empty address before any terminal is known.
export function device_step_done(connected: boolean, saved: ConnectionConfig | null): boolean {
  return connected || (saved !== null && typeof saved.ip === 'string' && saved.ip !== '');
}

export function setup_steps(device: boolean, data: boolean, reviewed: boolean): SetupStep[] {
  return [
    { key: 'setup.connect', done: device },
    { key: 'setup.sync', done: data },
    { key: 'setup.review', done: reviewed },
  ];
}

export function done_count(steps: readonly SetupStep[]): number {
  return steps.filter((step) => step.done).length;
}

const guidance_by_step: SetupGuidance[] = [
  { hint_key: 'setup.connect_hint', action: { kind: 'open_page', page: 'device', text_key: 'dashboard.empty.connect' } },
  { hint_key: 'setup.sync_hint', action: { kind: 'sync_all', text_key: 'dashboard.empty.sync' } },
  { hint_key: 'setup.review_hint', action: { kind: 'open_page', page: 'attendance', text_key: 'setup.open_attendance' } },
];

export function setup_guidance(steps: readonly SetupStep[]): SetupGuidance {
  const first_open = steps.findIndex((step) => !step.done);
  return first_open === -1 ? { hint_key: 'setup.ready', action: null } : guidance_by_step[first_open];
}
