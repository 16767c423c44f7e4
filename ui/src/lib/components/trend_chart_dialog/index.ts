export { default as TrendChartDialog } from './TrendChartDialog.svelte';
export { figure_text, trend_figures, type TrendFigure, type TrendSeries } from './trend_figures';
