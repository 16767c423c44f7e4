import { describe, expect, it } from 'vitest';
import { name_hash, name_initials, name_tint, name_tone } from './name_colors';

// The same hash computed with unbounded integers, wrapped once at the end.
const reference_hash = (name: string) => {
  let hash = 0n;
  for (let index = 0; index < name.length; index += 1) hash = hash * 31n + BigInt(name.charCodeAt(index));
  return Number(hash % 2n ** 32n);
};

describe('name colours', () => {
  it.each(['', 'a', 'ab', 'Ahmed Ali', 'سارة محمد', 'A very long employee name that overflows thirty-two bits many times'])(
    'hashes %j like the unbounded reference',
    (name) => {
      expect(name_hash(name)).toBe(reference_hash(name));
    },
  );

  it('picks tone and tint from the same hash, stable across calls', () => {
    // "ab" hashes to 3105: tone 3105 mod 8 = 1, tint 3105 mod 4 = 1.
    expect(name_hash('ab')).toBe(3105);
    expect(name_tone('ab')).toBe(name_tone('a')); // 97 mod 8 = 1 too
    expect(name_tone('ab')).not.toBe(name_tone('')); // 0 mod 8 = 0
    expect(name_tint('ab')).toBe(name_tint('a'));
    expect(name_tone('Ahmed Ali')).toBe(name_tone('Ahmed Ali'));
  });
});

describe('name_initials', () => {
  it.each([
    ['', '?'],
    ['   ', '?'],
    ['ahmed', 'AH'],
    ['a', 'A'],
    ['ahmed ali hassan', 'AH'],
    ['  mona   zaki ', 'MZ'],
    ['سارة محمد', 'سم'],
    ['𝒜lice', '𝒜L'],
  ])('%j gives %j', (name, initials) => {
    expect(name_initials(name)).toBe(initials);
  });
});
