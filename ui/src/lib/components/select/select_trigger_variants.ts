// The trigger looks like a text field, so a form mixing both lines up.
import { tv, type VariantProps } from 'tailwind-variants';

export const select_trigger_variants = tv({
  base:
    'flex w-fit items-center justify-between gap-2 whitespace-nowrap rounded-md border border-input bg-card ps-3 pe-2 text-sm shadow-xs outline-none ' +
    'transition-[color,box-shadow] motion-reduce:transition-none ' +
    'focus-visible:border-ring focus-visible:ring-[3px] focus-visible:ring-ring/50 ' +
    'aria-invalid:border-destructive aria-invalid:ring-destructive/20 ' +
    'disabled:cursor-not-allowed disabled:opacity-50 data-placeholder:text-muted-foreground ' +
    "[&_svg]:pointer-events-none [&_svg]:shrink-0 [&_svg:not([class*='size-'])]:size-4",
  variants: {
    size: {
      default: 'h-9',
      sm: 'h-8',
    },
  },
  defaultVariants: { size: 'default' },
});

export type SelectTriggerSize = NonNullable<VariantProps<typeof select_trigger_variants>['size']>;
