import { describe, expect, test } from 'vitest';
import { statement_file_name } from './file_name';

const march = { start: '2025-03-01', end: '2025-03-31' };

describe('statement_file_name', () => {
  test.each([
    ['slash with spaces', 'Jo / Ann', march, 'MorvantaTime_Jo_Ann_17_2025-03-01_2025-03-31.pdf'],
    ['dots and underscores only', '._.._', march, 'MorvantaTime_17_2025-03-01_2025-03-31.pdf'],
    ['forbidden characters only', '<>:"/\\|?*', march, 'MorvantaTime_17_2025-03-01_2025-03-31.pdf'],
    ['controls become blanks', 'Jo\u0000\tAnn\u007f', march, 'MorvantaTime_Jo_Ann_17_2025-03-01_2025-03-31.pdf'],
    ['leading and trailing dots go', '..Jo Ann.', march, 'MorvantaTime_Jo_Ann_17_2025-03-01_2025-03-31.pdf'],
    ['dates not of the 4-2-2 form', 'Jo / Ann', { start: '2025-3-1', end: '2025-03-31' }, 'MorvantaTime_Jo_Ann_17.pdf'],
    ['no dates', 'Jo / Ann', null, 'MorvantaTime_Jo_Ann_17.pdf'],
    ['composed to NFC', 'Jose\u0301', march, 'MorvantaTime_Jos\u00e9_17_2025-03-01_2025-03-31.pdf'],
  ])('%s', (_, name, dates, expected) => {
    expect(statement_file_name(name, 17, dates)).toBe(expected);
  });

  test('70 Arabic letters (140 bytes) are kept of 100', () => {
    const name = statement_file_name('س'.repeat(100), 17, null);
    expect(name).toBe(`MorvantaTime_${'س'.repeat(70)}_17.pdf`);
  });

  test('three-byte characters stop at 60, within 180 bytes', () => {
    const name = statement_file_name('漢'.repeat(100), 17, null);
    expect(name).toBe(`MorvantaTime_${'漢'.repeat(60)}_17.pdf`);
  });

  test('the cut may leave a final "_" where a blank was', () => {
    const name = statement_file_name(`${'a'.repeat(69)} b`, 17, null);
    expect(name).toBe(`MorvantaTime_${'a'.repeat(69)}__17.pdf`);
  });
});
