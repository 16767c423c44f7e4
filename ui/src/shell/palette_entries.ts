// What the command palette lists besides the current page's own actions: a
// way to each page there is, and the quick actions whose page (or, for the
// sync, whose owner) is in place.
import HandCoins from '@lucide/svelte/icons/hand-coins';
import RefreshCw from '@lucide/svelte/icons/refresh-cw';
import Timer from '@lucide/svelte/icons/timer';
import TriangleAlert from '@lucide/svelte/icons/triangle-alert';
import UserPlus from '@lucide/svelte/icons/user-plus';
import { translate } from '../lib/i18n';
import {
  page_available,
  page_ids,
  request_attendance_exceptions,
  request_attendance_hours,
  request_new_employee,
  request_payroll_view,
  switch_page,
  type PageAction,
  type PageId,
} from '../lib/shell';
import { shell_operations, sync_all_available } from '../lib/shell/operations';
import { page_icons } from './page_icons';

const navigation_table: Record<PageId, { label_key: string; keywords: string[] }> = {
  dashboard: { label_key: 'command.nav.dashboard', keywords: ['home', 'overview', 'kpis'] },
  attendance: {
    label_key: 'command.nav.attendance',
    keywords: ['attendance', 'records', 'sessions', 'timesheets', 'punches', 'logs'],
  },
  users: { label_key: 'command.nav.users', keywords: ['employees', 'staff', 'people', 'roster'] },
  scheduler: { label_key: 'command.nav.scheduler', keywords: ['shifts', 'calendar', 'templates', 'roster'] },
  device: { label_key: 'command.nav.device', keywords: ['connect', 'hardware', 'machine', 'network'] },
  payroll: { label_key: 'command.nav.payroll', keywords: ['pay', 'salary', 'wages', 'run', 'payslip'] },
  settings: { label_key: 'command.nav.settings', keywords: ['preferences', 'config', 'language'] },
};

export function navigation_entries(): PageAction[] {
  return page_ids.filter(page_available).map((id) => {
    const label = translate(navigation_table[id].label_key);
    return {
      id,
      label,
      description: translate('command.nav.go_to', { tab: label }),
      icon: page_icons[id],
      keywords: navigation_table[id].keywords,
      onSelect: () => switch_page(id),
    };
  });
}

type QuickAction = {
  id: string;
  label_key: string;
  description_key: string;
  icon: PageAction['icon'];
  keywords: string[];
  shown: (current: PageId | null) => boolean;
  run: () => unknown;
};

const quick_actions: QuickAction[] = [
  {
    id: 'employee-loans',
    label_key: 'command.action.loans',
    description_key: 'command.action.loans_desc',
    icon: HandCoins,
    keywords: ['loan', 'advance', 'emi', 'installment', 'repay', 'debt'],
    shown: (current) => page_available('payroll') && current !== 'payroll',
    run: () => {
      switch_page('payroll');
      request_payroll_view('loans');
    },
  },
  {
    id: 'sync-device',
    label_key: 'command.action.sync',
    description_key: 'command.action.sync_desc',
    icon: RefreshCw,
    keywords: ['sync', 'synchronize', 'refresh', 'pull', 'download'],
    shown: () => sync_all_available(),
    run: () => shell_operations.sync_all(),
  },
  {
    id: 'add-user',
    label_key: 'command.action.add_user',
    description_key: 'command.action.add_user_desc',
    icon: UserPlus,
    keywords: ['employee', 'create', 'staff', 'new'],
    shown: () => page_available('users'),
    run: () => {
      switch_page('users');
      request_new_employee();
    },
  },
  {
    id: 'view-hours',
    label_key: 'command.action.hours',
    description_key: 'command.action.hours_desc',
    icon: Timer,
    keywords: ['hours', 'overtime', 'time card', 'working hours', 'summary'],
    shown: () => page_available('attendance'),
    run: () => {
      switch_page('attendance');
      request_attendance_hours();
    },
  },
  {
    id: 'resolve-exceptions',
    label_key: 'command.action.resolve_exceptions',
    description_key: 'command.action.resolve_exceptions_desc',
    icon: TriangleAlert,
    keywords: ['anomalies', 'late', 'duplicate', 'missing'],
    shown: () => page_available('attendance'),
    run: () => {
      switch_page('attendance');
      request_attendance_exceptions();
    },
  },
];

export function quick_action_entries(current: PageId | null): PageAction[] {
  return quick_actions
    .filter((action) => action.shown(current))
    .map((action) => ({
      id: action.id,
      label: translate(action.label_key),
      description: translate(action.description_key),
      icon: action.icon,
      keywords: action.keywords,
      onSelect: action.run,
    }));
}
