// The arrow from an old value to a new one, or from a start to an end, in
// the reading direction: it points right in English and left in Arabic, so
// the eye meets the old value first either way.
import { isolated, text_direction } from './language.svelte';

export function change_arrow(direction: 'rtl' | 'ltr' = text_direction()): '→' | '←' {
  return direction === 'rtl' ? '←' : '→';
}

// One change as a line of text; each value is kept whole, so a date and time
// inside an Arabic line is not split around the arrow.
export function change_text(from: string, to: string): string {
  return `${isolated(from)} ${change_arrow()} ${isolated(to)}`;
}
