// The look of a plain form field (text, number, time) beside the kit's
// controls.
export const field_class =
  'h-9 w-full min-w-0 rounded-md border border-input bg-card px-3 py-1 text-sm shadow-xs outline-none ' +
  'focus-visible:border-ring focus-visible:ring-[3px] focus-visible:ring-ring/50 disabled:opacity-50 ' +
  'aria-invalid:border-destructive aria-invalid:ring-destructive/20';
