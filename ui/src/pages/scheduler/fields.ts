// The look of the scheduler's plain form fields.
export const field_class =
  'h-9 w-full min-w-0 rounded-md border border-input bg-card px-3 py-1 text-sm shadow-xs outline-none ' +
  'focus-visible:border-ring focus-visible:ring-[3px] focus-visible:ring-ring/50 disabled:opacity-50';

export const label_class = 'flex flex-col gap-1 text-sm font-medium text-foreground';
