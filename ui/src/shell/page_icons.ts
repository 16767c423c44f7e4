// One icon per page, in the sidebar and wherever a page is named by its icon.
import CalendarDays from '@lucide/svelte/icons/calendar-days';
import Clock from '@lucide/svelte/icons/clock';
import FingerprintPattern from '@lucide/svelte/icons/fingerprint-pattern';
import LayoutDashboard from '@lucide/svelte/icons/layout-dashboard';
import Settings from '@lucide/svelte/icons/settings';
import Users from '@lucide/svelte/icons/users';
import Wallet from '@lucide/svelte/icons/wallet';
import type { Component } from 'svelte';
import type { PageId } from '../lib/shell';

export const page_icons: Record<PageId, Component> = {
  dashboard: LayoutDashboard,
  attendance: Clock,
  users: Users,
  scheduler: CalendarDays,
  payroll: Wallet,
  device: FingerprintPattern,
  settings: Settings,
};
