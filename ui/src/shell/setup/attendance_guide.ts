// The attendance guide's three ways of describing working hours, where each
// is set up, and the example of each. Every text of a way is a key made of
// the way's value and an ending.
import type { PageId } from '../../lib/shell';

export type GuideValue = 'regular' | 'shifts' | 'flexible';

export type GuideChoice = { value: GuideValue; destination: PageId };

export const guide_choices: readonly GuideChoice[] = [
  { value: 'regular', destination: 'users' },
  { value: 'shifts', destination: 'scheduler' },
  { value: 'flexible', destination: 'users' },
];

export const first_guide_value: GuideValue = 'regular';

export type GuideTextEnding =
  | 'title'
  | 'summary'
  | 'heading'
  | 'explanation'
  | 'example'
  | 'action'
  | 'step1'
  | 'step2'
  | 'step3';

export function guide_text_key(value: GuideValue, ending: GuideTextEnding): string {
  return `attendance_guide.${value}.${ending}`;
}

export const guide_step_endings = ['step1', 'step2', 'step3'] as const;

// Times of day are shown through the workspace's time format; day names come
// from the scheduler's weekday keys.
export const regular_example = { arrival: '09:00', hours: 8, finish: '17:00' };

export const shifts_example = [
  { day_key: 'scheduler.mon', start: '09:00', end: '17:00' },
  { day_key: 'scheduler.tue', start: '10:00', end: '18:00' },
];

export const flexible_example = [
  { day_key: 'scheduler.mon', check_in: '10:15', check_out: '18:15', hours: 8 },
  { day_key: 'scheduler.tue', check_in: '08:30', check_out: '15:30', hours: 7 },
];
