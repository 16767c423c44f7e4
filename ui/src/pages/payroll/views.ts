// The views of the payroll page, in the order the switch shows them. A view
// is listed once it is built; requests for any other view are ignored.
import type { LucideIcon } from '@lucide/svelte';
import Calculator from '@lucide/svelte/icons/calculator';
import FolderOpen from '@lucide/svelte/icons/folder-open';
import HandCoins from '@lucide/svelte/icons/hand-coins';
import SlidersHorizontal from '@lucide/svelte/icons/sliders-horizontal';
import Timer from '@lucide/svelte/icons/timer';

export type PayrollViewId = 'run' | 'periods' | 'loans' | 'lateness' | 'configure';

export type PayrollView = { id: PayrollViewId; label_key: string; icon: LucideIcon };

export const payroll_views: readonly PayrollView[] = [
  { id: 'run', label_key: 'payroll.view.run', icon: Calculator },
  { id: 'periods', label_key: 'payroll.view.periods', icon: FolderOpen },
  { id: 'loans', label_key: 'payroll.view.loans', icon: HandCoins },
  { id: 'lateness', label_key: 'payroll.view.lateness', icon: Timer },
  { id: 'configure', label_key: 'payroll.view.configure', icon: SlidersHorizontal },
];

export function payroll_view_available(id: string): id is PayrollViewId {
  return payroll_views.some((view) => view.id === id);
}
