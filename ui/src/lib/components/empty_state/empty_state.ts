// The pictures and colours an empty state may take.
import ChartColumn from '@lucide/svelte/icons/chart-column';
import Database from '@lucide/svelte/icons/database';
import Search from '@lucide/svelte/icons/search';
import Clock from '@lucide/svelte/icons/clock';
import Hourglass from '@lucide/svelte/icons/hourglass';
import Users from '@lucide/svelte/icons/users';
import Inbox from '@lucide/svelte/icons/inbox';
import Calendar from '@lucide/svelte/icons/calendar';

export const empty_state_icons = {
  chart: ChartColumn,
  database: Database,
  search: Search,
  clock: Clock,
  hourglass: Hourglass,
  users: Users,
  inbox: Inbox,
  calendar: Calendar,
};

export const empty_state_tones = {
  primary: 'bg-primary/10 text-primary',
  success: 'bg-success/10 text-success',
  warning: 'bg-warning/10 text-warning',
  danger: 'bg-destructive/10 text-destructive',
  info: 'bg-info/10 text-info',
  muted: 'bg-muted text-muted-foreground',
};

export type EmptyStateIcon = keyof typeof empty_state_icons;
export type EmptyStateTone = keyof typeof empty_state_tones;
