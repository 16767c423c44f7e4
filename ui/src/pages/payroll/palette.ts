// The payroll page's command-palette actions, each opening one of its views.
import HandCoins from '@lucide/svelte/icons/hand-coins';
import Timer from '@lucide/svelte/icons/timer';
import { translate } from '../../lib/i18n';
import type { PageAction } from '../../lib/shell';
import type { PayrollViewId } from './views';

export function payroll_palette_actions(show_view: (view: PayrollViewId) => void): PageAction[] {
  return [
    {
      id: 'payroll-loans',
      label: translate('command.page.loans'),
      description: translate('command.page.loans_desc'),
      icon: HandCoins,
      keywords: ['loan', 'advance', 'emi', 'installment', 'debt'],
      onSelect: () => show_view('loans'),
    },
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
