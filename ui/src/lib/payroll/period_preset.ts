// The run's date presets as local calendar dates ("YYYY-MM-DD").
export type PeriodPreset = 'this_month' | 'last_month' | 'last_30d' | 'custom';

export const period_presets: readonly PeriodPreset[] = ['this_month', 'last_month', 'last_30d'];

const day_ms = 86_400_000;

function pad(value: number): string {
  return String(value).padStart(2, '0');
}

export function local_date_text(date: Date): string {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

export function payroll_period_preset(preset: PeriodPreset, today: Date = new Date()): { start: string; end: string } {
  const year = today.getFullYear();
  const month = today.getMonth();
  switch (preset) {
    case 'this_month':
      return { start: local_date_text(new Date(year, month, 1)), end: local_date_text(new Date(year, month + 1, 0)) };
    case 'last_month':
      return { start: local_date_text(new Date(year, month - 1, 1)), end: local_date_text(new Date(year, month, 0)) };
    case 'last_30d':
      // The start is thirty whole days of time back, the end the calendar day before today.
      return {
        start: local_date_text(new Date(today.getTime() - 30 * day_ms)),
        end: local_date_text(new Date(year, month, today.getDate() - 1)),
      };
    case 'custom':
      return { start: '', end: '' };
  }
}
