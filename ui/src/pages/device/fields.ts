// The look of the device page's form fields.
export const field_class =
  'h-9 w-full min-w-0 rounded-md border border-input bg-card px-3 py-1 text-sm shadow-xs outline-none ' +
  'focus-visible:border-ring focus-visible:ring-[3px] focus-visible:ring-ring/50 disabled:opacity-50 aria-invalid:border-destructive';

export const card_class = 'flex flex-col gap-4 rounded-lg border border-border bg-card p-5 shadow-xs';

// The communication key is a secret: shown masked, typed as digits only.
export function digits_only(text: string): string {
  return text.replace(/\D/g, '');
}
