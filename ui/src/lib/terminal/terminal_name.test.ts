import { describe, expect, test } from 'vitest';
import table from '../../../../tests/fixtures/terminal/name_cuts.json';
import { cut_at_character, name_kept_by_terminal, terminal_keeps_name, utf8_length } from './terminal_name';

// The shared table: the backend's record tests read the same cases.
describe('a name as the terminal keeps it', () => {
  test.each(table.cases)('$case', ({ name, width, kept }) => {
    expect(name_kept_by_terminal(name, width)).toBe(kept);
    expect(utf8_length(kept)).toBeLessThanOrEqual(width === 72 ? 24 : 8);
    expect(terminal_keeps_name(name, kept, width)).toBe(true);
  });

  test('a width that is not known cuts nothing', () => {
    expect(name_kept_by_terminal('  Mohammed Abdullah Al-Salem Hadda ', null)).toBe('Mohammed Abdullah Al-Salem Hadda');
  });

  test.each([
    ['abc', 0, ''],
    ['\u00e9\u00e9', 3, '\u00e9'],
    ['\u20ac', 2, ''],
    ['\u{1F600}x', 4, '\u{1F600}'],
    ['\u{1F600}x', 3, ''],
  ])('%j cut to %i bytes is %j', (text, bytes, expected) => {
    expect(cut_at_character(text, bytes)).toBe(expected);
  });
});

describe('a terminal name compared with the program name', () => {
  const long = 'Mohammed Abdullah Al-Salem Hadda';
  test.each([
    ['the long record keeps 24 bytes', long, 'Mohammed Abdullah Al-Sal', 72, true],
    ['the short record keeps 8 bytes', long, 'Mohammed', 28, true],
    ['the short cut on a long record is an edit', long, 'Mohammed', 72, false],
    ['a name edited on the terminal', long, 'Mohammed A. Al-Salem', 72, false],
    ['width not known: either cut', long, 'Mohammed', null, true],
    ['width not known: the long cut', long, 'Mohammed Abdullah Al-Sal', null, true],
    ['width not known: an edit', long, 'Mohammed Abdullah', null, false],
    ['the same short name', 'Amal', 'Amal', 72, true],
    ['the program name with spaces around it', ' Amal ', 'Amal', 28, true],
  ] as const)('%s', (_case, program, terminal, width, expected) => {
    expect(terminal_keeps_name(program, terminal, width)).toBe(expected);
  });
});
