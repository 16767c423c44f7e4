// The name a statement's PDF is offered under in the save dialog:
// "MorvantaTime_", the employee's name made safe for any file system, the
// employee number and the period, e.g. MorvantaTime_Jo_Ann_17_2025-03-01_2025-03-31.pdf.
import type { PeriodDates } from './dialog_state.svelte';

const name_limit_characters = 70;
const name_limit_bytes = 180;
const iso_date = /^\d{4}-\d{2}-\d{2}$/;

// Characters no file name may hold on one system or another, and controls.
const forbidden = /[<>:"/\\|?*\u0000-\u001f\u007f]/gu;

function utf8_length(character: string): number {
  const code = character.codePointAt(0) ?? 0;
  return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

export function clean_file_name_part(name: string): string {
  const spaced = name.normalize('NFC').replace(forbidden, ' ').trim().replace(/\s+/gu, '_');
  const trimmed = spaced.replace(/^[._]+/u, '').replace(/[._]+$/u, '');
  let kept = '';
  let count = 0;
  let bytes = 0;
  for (const character of trimmed) {
    const size = utf8_length(character);
    if (count === name_limit_characters || bytes + size > name_limit_bytes) break;
    kept += character;
    count += 1;
    bytes += size;
  }
  return kept;
}

export function statement_file_name(name: string, user_id: number, dates: PeriodDates | null): string {
  const cleaned = clean_file_name_part(name);
  const who = cleaned === '' ? '' : `${cleaned}_`;
  const period = dates !== null && iso_date.test(dates.start) && iso_date.test(dates.end) ? `_${dates.start}_${dates.end}` : '';
  return `MorvantaTime_${who}${user_id}${period}.pdf`;
}
