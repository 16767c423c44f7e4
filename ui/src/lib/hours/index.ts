// Figures the hours views derive from the engine's day rows.
export { day_overtime_minutes, employee_overtime_minutes } from './overtime';
export type { HoursSummaryDay } from './overtime';
export { minutes_text, short_minutes_text } from './minutes_text';
export { hours_text, overtime_text } from './hours_text';
