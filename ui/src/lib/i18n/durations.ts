// The unit words of a duration in the interface language: "7h 30m" in
// English, "7 س 30 د" in Arabic. Callers round and pad the figures; only the
// units and their order come from here.
import { translate } from './language.svelte';

export function hours_minutes_text(hours: number | string, minutes: number | string): string {
  return translate('common.hours_minutes', { h: hours, m: minutes });
}

export function hours_unit_text(hours: number | string): string {
  return translate('common.hours_unit', { h: hours });
}
