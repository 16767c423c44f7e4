// A finalized payroll period as the reader knows it: its name, or, when it has
// none (periods made on the Payroll page), its dates joined by an arrow.
import { format_date_text } from '../i18n';

export function finalized_period_name(name: unknown, start_date: unknown, end_date: unknown): string {
  return String(name ?? '').trim() || `${format_date_text(String(start_date ?? ''))} → ${format_date_text(String(end_date ?? ''))}`;
}
