// What a select's trigger says about its choice: the chosen option's label, or
// the labels of several chosen options as one list in the interface language.
// An empty result means nothing is chosen and the trigger shows its placeholder.

export type SelectOption = { value: string; label: string; disabled?: boolean };

export function selection_text(
  options: readonly SelectOption[],
  value: string | readonly string[] | undefined,
  language: string,
): string {
  if (value === undefined) return '';
  if (typeof value === 'string') return options.find((option) => option.value === value)?.label ?? '';
  // Options order, not the order of clicks, so the text stays put while choosing.
  const chosen = new Set(value);
  const labels = options.filter((option) => chosen.has(option.value)).map((option) => option.label);
  if (labels.length === 0) return '';
  return new Intl.ListFormat(language, { type: 'unit', style: 'short' }).format(labels);
}
