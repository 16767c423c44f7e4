// The two figures said beside a trend chart: for a percentage its latest
// value, else the series' total, and the average over the window.
import { translate } from '../../i18n';
import type { ChartTone } from '../line_chart/line_chart';

export type TrendSeries = { title: string; labels: readonly string[]; values: readonly number[]; tone: ChartTone; unit: string };

export type TrendFigure = { label: string; text: string };

export function figure_text(value: number, unit: string, language: string): string {
  const number = new Intl.NumberFormat(`${language}-u-nu-latn`, { maximumFractionDigits: 1 }).format(value);
  return unit ? `${number} ${unit}` : number;
}

// None for fewer than two values: a line needs two points.
export function trend_figures(values: readonly number[], unit: string, language: string): TrendFigure[] | null {
  if (values.length < 2) return null;
  const total = values.reduce((sum, value) => sum + value, 0);
  const first =
    unit === '%'
      ? { label: translate('dashboard.kpi.stat_latest'), text: figure_text(values[values.length - 1], unit, language) }
      : { label: translate('dashboard.kpi.stat_total'), text: figure_text(total, unit, language) };
  return [first, { label: translate('dashboard.kpi.stat_average'), text: figure_text(total / values.length, unit, language) }];
}
