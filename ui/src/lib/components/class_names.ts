// One class list from conditional parts, where a later Tailwind class wins over
// an earlier one of the same property: a caller's `class` overrides a variant.
import { clsx, type ClassValue } from 'clsx';
import { twMerge } from 'tailwind-merge';

export function class_names(...parts: ClassValue[]): string {
  return twMerge(clsx(parts));
}
