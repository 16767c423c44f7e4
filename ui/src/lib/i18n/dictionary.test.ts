// The two dictionaries are read by the interface and by the program's
// statement renderer; both depend on this shape.
import { describe, expect, it } from 'vitest';
import english_text from '../../../../locales/en.json?raw';
import arabic_text from '../../../../locales/ar.json?raw';

// Every source of the interface except the tests, as text.
const sources = Object.entries(
  import.meta.glob(['/src/**/*.ts', '/src/**/*.svelte', '!/src/**/*.test.ts'], {
    query: '?raw',
    import: 'default',
    eager: true,
  }) as Record<string, string>,
);
const english = JSON.parse(english_text) as Record<string, unknown>;
const arabic = JSON.parse(arabic_text) as Record<string, unknown>;

// Arabic texts for exactly one say "one" in words and name no count.
const drops_allowed = (key: string, name: string) => name === 'count' && key.endsWith('_one');

const placeholders = (text: string) => new Set<string>([...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]));

function render(entries: Record<string, unknown>): string {
  const lines = Object.entries(entries).map(([key, text]) => `  ${JSON.stringify(key)}: ${JSON.stringify(text)}`);
  return `{\n${lines.join(',\n')}\n}\n`;
}

describe('dictionaries', () => {
  it('hold the same keys in the same order', () => {
    expect(Object.keys(arabic)).toEqual(Object.keys(english));
  });

  it('keep one entry a line, two spaces in, ending with a brace and a line break', () => {
    expect(english_text).toBe(render(english));
    expect(arabic_text).toBe(render(arabic));
  });

  it('use keys of two to five lower-case segments', () => {
    const bad = Object.keys(english).filter((key) => !/^[a-z0-9_]+(\.[a-z0-9_]+){1,4}$/.test(key));
    expect(bad).toEqual([]);
  });

  it('hold plain, non-empty texts only', () => {
    for (const dictionary of [english, arabic]) {
      const bad = Object.entries(dictionary).filter(
        ([, text]) => typeof text !== 'string' || text.trim() === '' || /[\r\n\u2028\u2029]|<\/?[A-Za-z][^>]*>/.test(text),
      );
      expect(bad).toEqual([]);
    }
  });

  it('carry the same placeholders in both languages', () => {
    const problems: string[] = [];
    for (const key of Object.keys(english)) {
      const en = placeholders(String(english[key]));
      const ar = placeholders(String(arabic[key] ?? ''));
      for (const name of ar) if (!en.has(name)) problems.push(`${key}: {${name}} only in Arabic`);
      for (const name of en) {
        if (!ar.has(name) && !drops_allowed(key, name)) problems.push(`${key}: {${name}} missing in Arabic`);
      }
    }
    expect(problems).toEqual([]);
  });

  it('hold every key the code names', () => {
    const groups = new Set(Object.keys(english).map((key) => key.split('.')[0]));
    const missing: string[] = [];
    expect(sources.length).toBeGreaterThan(3);
    for (const [file, code] of sources) {
      for (const match of code.matchAll(/['"`]([a-z0-9_]+(?:\.[a-z0-9_]+){1,4})['"`]/g)) {
        const key = match[1];
        if (groups.has(key.split('.')[0]) && !(key in english)) missing.push(`${file}: ${key}`);
      }
      for (const match of code.matchAll(/\btranslate\(\s*['"`]([^'"`]+)['"`]/g)) {
        if (!(match[1] in english)) missing.push(`${file}: ${match[1]}`);
      }
    }
    expect(missing).toEqual([]);
  });

  it('give every count of records a text for exactly one, in both languages', () => {
    // One restored punch has a text of its own.
    const own_single = new Set(['attendance.restored_all']);
    const counted = Object.keys(english).filter(
      (key) => /\{count\} (?:[a-z]+ )?records\b/.test(String(english[key])) && !own_single.has(key),
    );
    expect(counted.length).toBeGreaterThan(10);
    const missing = counted.filter((key) => !(`${key}_one` in english) || !(`${key}_one` in arabic));
    expect(missing).toEqual([]);
    const plural = counted.filter((key) => /\brecords\b/.test(String(english[`${key}_one`] ?? '')));
    expect(plural).toEqual([]);
  });

  it('name the two languages', () => {
    expect(english['lang.en']).toBe('English');
    expect(english['lang.ar']).toBe('العربية');
  });
});
