// What the line chart draws, apart from the drawing: the ticks of its date
// axis and how a date label reads on it.

// Whole days only: a tick never falls between two dates.
export const day_steps = [1, 2, 3, 5, 7, 10, 14, 15, 30, 45, 60, 90];

// Counts step in whole numbers: no tick between 0 and 1.
export const whole_steps = [1, 2, 5, 10, 20, 25, 50, 100, 200, 250, 500, 1000, 2000, 2500, 5000, 10_000, 20_000, 50_000, 100_000, 1_000_000];

// "2025-03-07" reads "07/03" on the axis; any other label as it is.
export function axis_date_text(label: string | undefined): string {
  if (label === undefined) return '';
  const parts = /^(\d{4})-(\d{2})-(\d{2})$/.exec(label);
  return parts ? `${parts[3]}/${parts[2]}` : label;
}

export type ChartTone = 'primary' | 'success' | 'warning' | 'info' | 'destructive';

// The canvas takes no style variables: the tone's colour is read from the
// theme when the chart is drawn.
export function theme_colour(name: ChartTone | 'muted-foreground' | 'border', style: Pick<CSSStyleDeclaration, 'getPropertyValue'>, fallback: string): string {
  return style.getPropertyValue(`--color-${name}`).trim() || fallback;
}
