// The payroll page's command-palette actions, each opening one of its views.
import HandCoins from '@lucide/svelte/icons/hand-coins';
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
  ];
}
