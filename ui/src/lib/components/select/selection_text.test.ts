import { describe, expect, it } from 'vitest';
import { selection_text, type SelectOption } from './selection_text';

const shifts: SelectOption[] = [
  { value: 'morning', label: 'Morning' },
  { value: 'evening', label: 'Evening' },
  { value: 'night', label: 'Night' },
];

describe('selection_text', () => {
  it.each([
    ['nothing', undefined, ''],
    ['the empty value', '', ''],
    ['a value no option has', 'weekend', ''],
    ['one chosen value', 'evening', 'Evening'],
    ['an empty list', [], ''],
    ['several values, in the options order', ['night', 'morning'], 'Morning, Night'],
    ['several values where one is unknown', ['gone', 'evening'], 'Evening'],
  ])('names %s', (_case, value, expected) => {
    expect(selection_text(shifts, value, 'en')).toBe(expected);
  });

  it('lists several Arabic labels the Arabic way', () => {
    const options = [
      { value: 'a', label: 'صباحي' },
      { value: 'b', label: 'مسائي' },
      { value: 'c', label: 'ليلي' },
    ];
    const text = selection_text(options, ['c', 'a', 'b'], 'ar');
    expect(text).toContain('،');
    expect(text.indexOf('صباحي')).toBeLessThan(text.indexOf('ليلي'));
  });
});
