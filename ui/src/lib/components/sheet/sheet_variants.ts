// Where a side sheet sits and where it slides from. The sides are physical on
// purpose: a caller names the window edge it wants, in either reading
// direction. The sheet keeps 0.75rem (10.5 px) off the window's edges and
// slides that much further out, so it leaves the window entirely.
import { tv, type VariantProps } from 'tailwind-variants';

export const sheet_variants = tv({
  base:
    'fixed z-50 flex flex-col rounded-lg border bg-popover text-popover-foreground shadow-lg outline-none ' +
    'transition-[opacity,translate] duration-300 ease-out data-[ending-style]:duration-200 data-[ending-style]:ease-in ' +
    'data-[starting-style]:opacity-0 data-[ending-style]:opacity-0 motion-reduce:transition-none',
  variants: {
    side: {
      right:
        'inset-y-3 right-3 w-3/4 sm:max-w-sm ' +
        'data-[starting-style]:translate-x-[calc(100%+0.75rem)] data-[ending-style]:translate-x-[calc(100%+0.75rem)]',
      left:
        'inset-y-3 left-3 w-3/4 sm:max-w-sm ' +
        'data-[starting-style]:-translate-x-[calc(100%+0.75rem)] data-[ending-style]:-translate-x-[calc(100%+0.75rem)]',
      top:
        'inset-x-3 top-3 max-h-[calc(100%-1.5rem)] ' +
        'data-[starting-style]:-translate-y-[calc(100%+0.75rem)] data-[ending-style]:-translate-y-[calc(100%+0.75rem)]',
      bottom:
        'inset-x-3 bottom-3 max-h-[calc(100%-1.5rem)] ' +
        'data-[starting-style]:translate-y-[calc(100%+0.75rem)] data-[ending-style]:translate-y-[calc(100%+0.75rem)]',
    },
  },
  defaultVariants: { side: 'right' },
});

export type SheetSide = NonNullable<VariantProps<typeof sheet_variants>['side']>;
