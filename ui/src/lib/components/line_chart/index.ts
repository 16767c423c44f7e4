export { default as LineChart } from './LineChart.svelte';
export { axis_date_text, day_steps, type ChartTone } from './line_chart';
