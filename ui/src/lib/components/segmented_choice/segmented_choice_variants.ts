// The track and its options; the chosen option is raised off the track.
import { tv, type VariantProps } from 'tailwind-variants';

export const segmented_choice_variants = tv({
  slots: {
    track: 'inline-flex w-fit items-center rounded-lg bg-muted p-[3px] text-muted-foreground',
    option:
      'inline-flex h-full flex-1 items-center justify-center gap-1.5 whitespace-nowrap rounded-md border border-transparent px-2 text-sm font-medium outline-none ' +
      'transition-[color,box-shadow,background-color] motion-reduce:transition-none hover:text-foreground ' +
      'focus-visible:ring-[3px] focus-visible:ring-ring/50 disabled:pointer-events-none disabled:opacity-50 ' +
      'data-[state=checked]:bg-card data-[state=checked]:text-foreground data-[state=checked]:shadow-sm ' +
      "[&_svg]:pointer-events-none [&_svg]:shrink-0 [&_svg:not([class*='size-'])]:size-4",
  },
  variants: {
    size: {
      default: { track: 'h-9' },
      sm: { track: 'h-8', option: 'px-1.5 text-xs' },
    },
  },
  defaultVariants: { size: 'default' },
});

export type SegmentedChoiceSize = NonNullable<VariantProps<typeof segmented_choice_variants>['size']>;
