// The look of the scheduler's plain form fields.
export { field_class } from '../../lib/components/field_class';

export const label_class = 'flex flex-col gap-1 text-sm font-medium text-foreground';
