import { describe, expect, test } from 'vitest';
import { name_cut_by_terminals } from './terminal_name_notice';

describe('what a save says of a long name', () => {
  const long = 'Mohammed Abdullah Al-Salem Hadda';
  test.each([
    ['no width known', long, [null], null],
    ['the long record', long, [72], { bytes: 24, kept: 'Mohammed Abdullah Al-Sal' }],
    ['the fewest bytes of several terminals', long, [72, null, 28], { bytes: 8, kept: 'Mohammed' }],
    ['a name every terminal keeps whole', 'Amal Nasser', [72], null],
    ['a name the short record keeps whole', ' Amal ', [28], null],
    ['an Arabic name in the long record', 'عبدالرحمن محمد عبدالله السالمي ب', [72], { bytes: 24, kept: 'عبدالرحمن مح' }],
  ] as const)('%s', (_case, name, widths, expected) => {
    expect(name_cut_by_terminals(name, [...widths])).toEqual(expected);
  });
});
