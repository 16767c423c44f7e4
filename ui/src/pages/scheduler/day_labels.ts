// How the grids and the conflicts panel name a day: the weekday's short
// name from the dictionary and the day of the month.
import { translate } from '../../lib/i18n';
import { day_name_keys, weekday_index } from '../../lib/scheduling';

export const day_name = (date: string) => translate(day_name_keys[weekday_index(date)] ?? 'scheduler.mon');

export const day_number = (date: string) => String(Number(date.slice(8, 10)));
