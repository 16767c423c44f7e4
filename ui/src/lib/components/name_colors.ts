// Stable colours and initials for people and shifts, derived from the name so
// the same person looks the same on every page and after every restart.

// Java's string hash over UTF-16 code units, kept to 32 unsigned bits.
export function name_hash(name: string): number {
  let hash = 0;
  for (let index = 0; index < name.length; index += 1) {
    hash = (Math.imul(hash, 31) + name.charCodeAt(index)) >>> 0;
  }
  return hash;
}

// Avatars and chips: a strong tone that carries white-on-colour text.
const tones = [
  'bg-sky-600 text-white',
  'bg-violet-600 text-white',
  'bg-amber-600 text-white',
  'bg-emerald-600 text-white',
  'bg-rose-600 text-white',
  'bg-indigo-600 text-white',
  'bg-teal-600 text-white',
  'bg-orange-600 text-white',
] as const;

// Row and cell backgrounds: light enough for dark text on top.
const tints = ['bg-sky-50', 'bg-violet-50', 'bg-amber-50', 'bg-emerald-50'] as const;

export function name_tone(name: string): string {
  return tones[name_hash(name) % tones.length];
}

export function name_tint(name: string): string {
  return tints[name_hash(name) % tints.length];
}

export function name_initials(name: string): string {
  const words = name.trim().split(/\s+/u).filter((word) => word !== '');
  if (words.length === 0) return '?';
  // Whole characters, so a letter outside the basic plane is never halved.
  const first_letter = (word: string) => Array.from(word)[0].toLocaleUpperCase();
  if (words.length === 1) return Array.from(words[0]).slice(0, 2).join('').toLocaleUpperCase();
  return first_letter(words[0]) + first_letter(words[words.length - 1]);
}
