// Where an add-on sits in its input group. The `order` keeps the add-on at the
// start or end whatever its place in the markup; start and end follow the text
// direction.
import { tv, type VariantProps } from 'tailwind-variants';

export const input_group_addon_variants = tv({
  base:
    'flex h-auto cursor-text select-none items-center justify-center gap-2 py-1.5 text-sm font-medium text-muted-foreground ' +
    "[&>svg:not([class*='size-'])]:size-4",
  variants: {
    align: {
      'inline-start': 'order-first ps-3 has-[>button]:-ms-1.5',
      'inline-end': 'order-last pe-3 has-[>button]:-me-1.5',
    },
  },
  defaultVariants: { align: 'inline-start' },
});

export type InputGroupAddonAlign = NonNullable<VariantProps<typeof input_group_addon_variants>['align']>;
