// How a terminal keeps an employee's name. Its user record has a name field
// of fixed size, 24 bytes in the long (72-byte) record and 8 in the short
// (28-byte) one, and a longer name is cut to it at a whole UTF-8 character.
// The sync writes the name cut here and compares what a terminal holds with
// the same cut, so a name the terminal shortened never reads as an edit made
// on the terminal. The backend cuts by the same rule when it builds a record;
// tests/fixtures/terminal/name_cuts.json holds both to it.

const name_field_bytes_by_width = new Map([
  [72, 24],
  [28, 8],
]);

// The short record's field: the most any terminal is sure to keep.
export const short_record_name_bytes = 8;

// The record widths a terminal may use, for a terminal whose width is not known.
const record_widths = [72, 28];

const surrounding_white_space = /^\p{White_Space}+|\p{White_Space}+$/gu;

export function terminal_name_field_bytes(width: number | null | undefined): number | null {
  return name_field_bytes_by_width.get(Number(width)) ?? null;
}

export function utf8_length(text: string): number {
  return new TextEncoder().encode(text).length;
}

// At most `bytes` bytes of the text's UTF-8 form, never ending inside a
// character: one the limit would split is left out whole.
export function cut_at_character(text: string, bytes: number): string {
  const encoded = new TextEncoder().encode(text);
  if (encoded.length <= bytes) return text;
  let end = Math.max(0, bytes);
  // A continuation byte at the cut belongs to a character begun before it.
  while (end > 0 && (encoded[end] & 0xc0) === 0x80) end -= 1;
  return new TextDecoder().decode(encoded.subarray(0, end));
}

function trimmed(text: string): string {
  return text.replace(surrounding_white_space, '');
}

// The name as a terminal with user records of `width` bytes gives it back.
// A width that is not known cuts nothing: the backend cuts to the width it
// finds.
export function name_kept_by_terminal(name: string | null | undefined, width: number | null | undefined): string {
  const whole = trimmed(String(name ?? ''));
  const field = terminal_name_field_bytes(width);
  return field === null ? whole : trimmed(cut_at_character(whole, field));
}

// Whether the terminal's name is the program's name as the terminal keeps
// it; for a terminal whose record width is not known, as either record keeps
// it.
export function terminal_keeps_name(
  program_name: string | null | undefined,
  terminal_name: string | null | undefined,
  width: number | null | undefined,
): boolean {
  const widths = terminal_name_field_bytes(width) === null ? record_widths : [Number(width)];
  const held = String(terminal_name ?? '');
  return widths.some((each) => name_kept_by_terminal(program_name, each) === held);
}
