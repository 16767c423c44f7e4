// The payroll page's shortcuts in the command palette.
import Timer from '@lucide/svelte/icons/timer';
import { translate } from '../../lib/i18n';
import type { PageAction } from '../../lib/shell';
import type { PayrollViewId } from './views';

export function payroll_palette_actions(show_view: (view: PayrollViewId) => void): PageAction[] {
  return [
    {
      id: 'payroll-lateness',
      label: translate('payroll.settings.late_title'),
      description: translate('payroll.settings.late_desc'),
      icon: Timer,
      keywords: ['late', 'lateness', 'deduction', 'penalty', 'attendance'],
      onSelect: () => show_view('lateness'),
    },
  ];
}
