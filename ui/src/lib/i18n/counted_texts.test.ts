// Counted texts with the real dictionaries: the singular text for one, and
// Arabic wording that reads right whatever the number (Arabic nouns change
// form after 1, 2, 3-10, 11-99 and 100, so a noun after the number is right
// for some counts only).
import { afterEach, describe, expect, it } from 'vitest';
import english_text from '../../../../locales/en.json?raw';
import arabic_text from '../../../../locales/ar.json?raw';
import { set_language, translate_count } from './index';

const english = JSON.parse(english_text) as Record<string, string>;
const arabic = JSON.parse(arabic_text) as Record<string, string>;

afterEach(() => set_language('en'));

const counts = [0, 1, 2, 3, 10, 11, 100];

describe('counted texts', () => {
  // [key, language, texts for 0, 1, 2, 3, 10, 11 and 100]
  const table: [string, 'en' | 'ar', string[]][] = [
    ['attendance.records_count', 'en', ['0 records', '1 record', '2 records', '3 records', '10 records', '11 records', '100 records']],
    ['attendance.records_count', 'ar', ['عدد السجلات: 0', 'سجل واحد', 'عدد السجلات: 2', 'عدد السجلات: 3', 'عدد السجلات: 10', 'عدد السجلات: 11', 'عدد السجلات: 100']],
    ['search.result_many', 'en', ['0 results', '1 result', '2 results', '3 results', '10 results', '11 results', '100 results']],
    ['search.result_many', 'ar', ['النتائج: 0', 'نتيجة واحدة', 'النتائج: 2', 'النتائج: 3', 'النتائج: 10', 'النتائج: 11', 'النتائج: 100']],
    [
      'attendance.bulk.approved_toast',
      'ar',
      ['اعتُمد 0 من السجلات', 'اعتُمد سجل واحد', 'اعتُمد 2 من السجلات', 'اعتُمد 3 من السجلات', 'اعتُمد 10 من السجلات', 'اعتُمد 11 من السجلات', 'اعتُمد 100 من السجلات'],
    ],
    ['dashboard.attention.leaves', 'en', ['0 leave requests awaiting approval', '1 leave request awaiting approval', '2 leave requests awaiting approval', '3 leave requests awaiting approval', '10 leave requests awaiting approval', '11 leave requests awaiting approval', '100 leave requests awaiting approval']],
    [
      'dashboard.attention.leaves',
      'ar',
      ['طلبات إجازة بانتظار الموافقة: 0', 'طلب إجازة واحد بانتظار الموافقة', 'طلبات إجازة بانتظار الموافقة: 2', 'طلبات إجازة بانتظار الموافقة: 3', 'طلبات إجازة بانتظار الموافقة: 10', 'طلبات إجازة بانتظار الموافقة: 11', 'طلبات إجازة بانتظار الموافقة: 100'],
    ],
    ['users.updated_minutes_ago', 'ar', ['منذ دقائق: 0', 'منذ دقائق: 1', 'منذ دقائق: 2', 'منذ دقائق: 3', 'منذ دقائق: 10', 'منذ دقائق: 11', 'منذ دقائق: 100']],
    ['attendance.trash_count', 'ar', ['السجلات في سلة المحذوفات: 0', 'سجل واحد في سلة المحذوفات', 'السجلات في سلة المحذوفات: 2', 'السجلات في سلة المحذوفات: 3', 'السجلات في سلة المحذوفات: 10', 'السجلات في سلة المحذوفات: 11', 'السجلات في سلة المحذوفات: 100']],
  ];
  it.each(table)('%s in %s', (key, language, texts) => {
    set_language(language);
    expect(counts.map((count) => translate_count(key, count))).toEqual(texts);
  });

  it('take the singular text for one wherever the dictionary has it, in both languages', () => {
    const singular = Object.keys(english).filter((key) => key.endsWith('_one'));
    expect(singular.length).toBeGreaterThan(10);
    for (const language of ['en', 'ar'] as const) {
      set_language(language);
      const words = language === 'en' ? english : arabic;
      for (const one of singular) {
        const stem = one.slice(0, -'_one'.length);
        const plural = stem in english ? stem : `${stem}_many`;
        expect(plural in english, one).toBe(true);
        expect(translate_count(plural, 1), one).toBe(words[one].replaceAll('{count}', '1'));
        expect(translate_count(plural, 2), one).toBe(words[plural].replaceAll('{count}', '2'));
      }
    }
  });

  // A number followed by a word must be followed by the partitive "من" ("3 من
  // السجلات", right for any count) or a unit abbreviation (د, س, ث, "MB");
  // a singular "_one" text is only ever shown for one.
  const numbers = new Set(['count', 'total', 'minutes', 'mins', 'hours', 'days', 'n', 'done', 'failed', 'errors', 'blocks', 'users', 'devices', 'attempts', 'employees', 'ok', 'paid', 'present', 'scheduled', 'shown', 'filled', 'target', 'downloaded', 'h', 'm', 'sec']);
  const allowed_after = new Set(['من', 'د', 'س', 'ث', 'ميغابايت', '×']);

  it('word every Arabic counted text so that it reads right for any number', () => {
    const wrong: string[] = [];
    for (const [key, text] of Object.entries(arabic)) {
      if (key.endsWith('_one')) continue;
      for (const match of text.matchAll(/\{([A-Za-z0-9_]+)\}\s+([^\s{}]+)/g)) {
        const [, name, next] = match;
        const word = next.replace(/[.,،؛:()]+$/, '');
        if (numbers.has(name) && /[\u0600-\u06FF]/.test(word) && !allowed_after.has(word)) wrong.push(`${key}: ${text}`);
      }
    }
    expect(wrong).toEqual([]);
  });
});

// The call sites: a key with a singular text is always picked by its count.
const sources = Object.entries(
  import.meta.glob(['/src/**/*.ts', '/src/**/*.svelte', '!/src/**/*.test.ts'], { query: '?raw', import: 'default', eager: true }) as Record<string, string>,
);

describe('counted texts in the code', () => {
  it('go through the count, never a key named by hand', () => {
    const counted = new Set(
      Object.keys(english)
        .filter((key) => key.endsWith('_one'))
        .flatMap((one) => {
          const stem = one.slice(0, -'_one'.length);
          return [one, stem, `${stem}_many`, `${stem}_other`];
        }),
    );
    const by_hand: string[] = [];
    for (const [file, code] of sources) {
      for (const match of code.matchAll(/\btranslate\(\s*[^)]*?['"`]([a-z0-9_.]+)['"`]/g)) {
        if (counted.has(match[1])) by_hand.push(`${file}: ${match[1]}`);
      }
    }
    expect(by_hand).toEqual([]);
  });
});
