// The badge's tones: the solid ones mirror the button's variants, the soft ones
// tint a status colour so a row of counts stays quiet beside the page's text.
import { tv, type VariantProps } from 'tailwind-variants';

export const badge_variants = tv({
  base:
    'inline-flex w-fit shrink-0 items-center justify-center gap-1 overflow-hidden whitespace-nowrap rounded-md ' +
    'border border-transparent px-2 py-0.5 text-xs font-medium outline-none ' +
    'transition-[color,background-color,box-shadow] motion-reduce:transition-none ' +
    'focus-visible:ring-[3px] focus-visible:ring-ring/50 ' +
    '[&>svg]:pointer-events-none [&>svg]:size-3',
  variants: {
    variant: {
      default: 'bg-primary text-primary-foreground [a&]:hover:bg-primary/90',
      secondary: 'bg-secondary text-secondary-foreground [a&]:hover:bg-secondary/80',
      destructive:
        'bg-destructive text-destructive-foreground focus-visible:ring-destructive/30 [a&]:hover:bg-destructive/90',
      outline: 'border-border text-foreground [a&]:hover:bg-accent [a&]:hover:text-accent-foreground',
      ghost: 'text-foreground [a&]:hover:bg-accent [a&]:hover:text-accent-foreground',
      link: 'text-primary underline-offset-4 [a&]:hover:underline',
      'primary-soft': 'bg-primary/10 text-primary',
      'success-soft': 'bg-success/10 text-success',
      'warning-soft': 'bg-warning/10 text-warning',
      'info-soft': 'bg-info/10 text-info',
      'muted-soft': 'bg-muted text-muted-foreground',
    },
  },
  defaultVariants: { variant: 'default' },
});

export type BadgeVariant = NonNullable<VariantProps<typeof badge_variants>['variant']>;
