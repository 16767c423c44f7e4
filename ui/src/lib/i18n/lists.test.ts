import { afterEach, describe, expect, it } from 'vitest';
import { list_text, set_language } from './index';

afterEach(() => set_language('en'));

describe('list_text', () => {
  it.each<[string, string[], string]>([
    ['en', ['Mon', 'Tue', 'Wed'], 'Mon, Tue, Wed'],
    ['en', ['Mon'], 'Mon'],
    ['en', [], ''],
    ['ar', ['الاثنين', 'الثلاثاء', 'الأربعاء'], 'الاثنين، الثلاثاء، الأربعاء'],
    ['ar', ['الاثنين'], 'الاثنين'],
  ])('[%s] %j reads %j', (language, items, expected) => {
    set_language(language);
    expect(list_text(items)).toBe(expected);
  });
});
