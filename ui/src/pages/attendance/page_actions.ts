// The records page's actions in the command palette, in the order the page
// offers them; the page hands in what each one does and when it is off.
import CalendarOff from '@lucide/svelte/icons/calendar-off';
import CheckCheck from '@lucide/svelte/icons/check-check';
import Download from '@lucide/svelte/icons/download';
import History from '@lucide/svelte/icons/history';
import Printer from '@lucide/svelte/icons/printer';
import RefreshCw from '@lucide/svelte/icons/refresh-cw';
import Timer from '@lucide/svelte/icons/timer';
import Upload from '@lucide/svelte/icons/upload';
import UserPlus from '@lucide/svelte/icons/user-plus';
import { translate } from '../../lib/i18n';
import type { PageAction } from '../../lib/shell';

export type RecordsPageActions = {
  sync: { disabled: boolean; run: () => void };
  export: { disabled: boolean; run: () => void };
  import_usb: () => void;
  add_session: () => void;
  record_absence: () => void;
  show_hours: () => void;
  approve_all: { label: string; disabled: boolean; run: () => void };
  print_hours: { disabled: boolean; run: () => void };
  edit_log: () => void;
};

export function records_page_actions(actions: RecordsPageActions): PageAction[] {
  return [
    {
      id: 'attendance-sync',
      label: translate('attendance.sync'),
      description: translate('command.page.attendance_sync'),
      icon: RefreshCw,
      keywords: ['sync', 'refresh', 'pull', 'download', 'punches'],
      disabled: actions.sync.disabled,
      onSelect: actions.sync.run,
    },
    {
      id: 'attendance-export',
      label: translate('attendance.export'),
      description: translate('command.page.attendance_export'),
      icon: Download,
      keywords: ['csv', 'export', 'download', 'spreadsheet'],
      disabled: actions.export.disabled,
      onSelect: actions.export.run,
    },
    {
      id: 'attendance-import',
      label: translate('attendance.import_usb'),
      description: translate('command.page.import_usb_desc'),
      icon: Upload,
      keywords: ['import', 'usb', 'flash', 'upload', 'load'],
      onSelect: actions.import_usb,
    },
    {
      id: 'attendance-add-session',
      label: translate('attendance.add_session.action'),
      description: translate('command.page.attendance_add_session'),
      icon: UserPlus,
      keywords: ['manual', 'add', 'punch', 'session', 'forgot', 'missing'],
      onSelect: actions.add_session,
    },
    {
      id: 'attendance-record-absence',
      label: translate('attendance.absence.title'),
      description: translate('command.page.attendance_record_absence'),
      icon: CalendarOff,
      keywords: ['absence', 'leave', 'sick', 'away'],
      onSelect: actions.record_absence,
    },
    {
      id: 'attendance-hours',
      label: translate('attendance.hours.view'),
      description: translate('command.page.attendance_hours'),
      icon: Timer,
      keywords: ['hours', 'timesheet', 'time card', 'totals'],
      onSelect: actions.show_hours,
    },
    {
      id: 'attendance-approve-all',
      label: actions.approve_all.label,
      description: translate('command.page.attendance_approve_all'),
      icon: CheckCheck,
      keywords: ['approve', 'hours', 'timesheet', 'all'],
      disabled: actions.approve_all.disabled,
      onSelect: actions.approve_all.run,
    },
    {
      id: 'attendance-print-hours',
      label: translate('attendance.hours.print'),
      description: translate('command.page.attendance_print_hours'),
      icon: Printer,
      keywords: ['print', 'time card', 'hours', 'timesheet'],
      disabled: actions.print_hours.disabled,
      onSelect: actions.print_hours.run,
    },
    {
      id: 'attendance-edit-log',
      label: translate('attendance.edit_log.action'),
      description: translate('attendance.edit_log.command_desc'),
      icon: History,
      keywords: ['edit', 'history', 'log', 'correction', 'revert', 'attendance'],
      onSelect: actions.edit_log,
    },
  ];
}
