// @vitest-environment jsdom
// The global search over real indexes: scoring, recent entries and marking.
import { beforeEach, describe, expect, it } from 'vitest';
import type { Row } from '../statements';
import { install_page_table, type PageSource } from './navigation.svelte';
import {
  adjusted_score,
  clear_recent_searches,
  global_search,
  highlight_matches,
  highlight_segments,
  load_recent_searches,
  rank_results,
  recent_searches_key,
  remember_recent_search,
  remove_recent_search,
  reset_search,
  search_state,
  shown_recent_searches,
} from './search.svelte';
import {
  build_attendance_search_index,
  build_employee_search_index,
  employee_names,
  type SearchEntry,
} from './search_index';

const page = (id: PageSource['id']): PageSource => ({ id, load: async () => (() => null) as never });

const employees: Row[] = [
  { uid: 1, user_id: '101', name: 'Amal Haddad', department: 'Sales', email: 'amal@shop.test', phone: '' },
  { uid: 2, user_id: '1010', name: 'Omar Nasser', department: null, email: null, phone: '' },
  { uid: 3, user_id: '7', name: 'Layla Karim', department: 'Stock', email: null, phone: '0790001' },
];

function punches_of(user_id: string, count: number, first_id: number): Row[] {
  return Array.from({ length: count }, (_, n) => ({
    id: first_id + n,
    user_id,
    timestamp: `2026-03-${String(n + 1).padStart(2, '0')} 08:00:00`,
    punch_label: 'Check In',
  }));
}

function build(punches: Row[] = [...punches_of('101', 3, 1), ...punches_of('1010', 3, 10), ...punches_of('55', 1, 20)]) {
  build_attendance_search_index(punches, employee_names(employees));
  build_employee_search_index(employees);
}

function entry(category: SearchEntry['category'], label: string, user_id: string, score: number, id = label): SearchEntry {
  return { id, label, description: '', category, page: category === 'user' ? 'users' : 'attendance', user_id, data: {}, score };
}

beforeEach(() => {
  localStorage.clear();
  install_page_table([page('attendance'), page('users')]);
  build();
  load_recent_searches();
  reset_search();
});

describe('global search', () => {
  it("puts an employee typed by exact number first at -0.5, ahead of that person's punches", () => {
    global_search('101');
    const [first, ...rest] = search_state.results;
    expect([first.category, first.id, first.score]).toEqual(['user', 1, -0.5]);
    const own_punches = rest.filter((result) => result.category === 'attendance' && result.user_id === '101');
    expect(own_punches.length).toBeGreaterThan(0);
    for (const punch of own_punches) expect(punch.score).toBeGreaterThanOrEqual(0.3);
    expect(search_state).toMatchObject({ open: true, active_index: 0 });
  });

  it('labels punches with the name by user number, or the number; describes with number, date and label', () => {
    global_search('55');
    expect(search_state.results[0]).toMatchObject({ label: '55', description: '55 · 2026-03-01 · Check In' });
    global_search('Amal');
    const amal = search_state.results.find((result) => result.category === 'user')!;
    expect(amal.description).toBe('101 · Sales · amal@shop.test');
  });

  it.each([
    ['employee, exact name', entry('user', 'amal haddad', '9', 0.1), 'amal haddad', -0.5],
    ['employee, exact number', entry('user', 'x', '101', 0.1), '101', -0.5],
    ['employee, name prefix', entry('user', 'amal haddad', '9', 0.1), 'am', -0.2],
    ['employee, number prefix', entry('user', 'x', '1010', 0.1), '10', -0.2],
    ['employee, looser', entry('user', 'x', '9', 0.25), 'ma', 0.25],
    ['punch, exact', entry('attendance', 'x', '101', 0.2), '101', 0.5],
    ['punch, exact, capped', entry('attendance', 'x', '101', 1.9), '101', 2],
    ['punch, prefix', entry('attendance', 'x', '1010', 0.2), '10', 0.30000000000000004],
    ['punch, prefix, capped', entry('attendance', 'x', '1010', 1.95), '10', 2],
    ['punch, looser', entry('attendance', 'x', '9', 0.2), 'ma', 0.2],
  ])('scores %s', (_name, found, q, score) => {
    expect(adjusted_score(found, q)).toBe(score);
  });

  it('keeps the earlier order on equal scores, punch records before employees, and at most 10', () => {
    const punches = Array.from({ length: 8 }, (_, n) => entry('attendance', `p${n}`, 'z', 0.2));
    const users = [entry('user', 'u0', 'z', 0.2), entry('user', 'u1', 'z', 0.1), entry('user', 'u2', 'z', 0.2)];
    const ranked = rank_results(punches, users, 'q').map((result) => result.label);
    expect(ranked).toEqual(['u1', 'p0', 'p1', 'p2', 'p3', 'p4', 'p5', 'p6', 'p7', 'u0']);
  });

  it('ranks many matches as one stable sort of all of them would', () => {
    // Scores from a few values, so ties are many; labels and numbers that the
    // query meets exactly, as a prefix or not at all.
    const labels = ['q', 'qa', 'aq', 'b'];
    const made = (category: SearchEntry['category'], count: number) =>
      Array.from({ length: count }, (_, n) => entry(category, labels[(n * 7) % 4], labels[(n * 5) % 4], ((n * 13) % 9) / 10, `${category}${n}`));
    for (const [punch_count, user_count] of [
      [0, 0],
      [3, 2],
      [400, 30],
      [0, 25],
    ]) {
      const punches = made('attendance', punch_count);
      const users = made('user', user_count);
      const sorted = [...punches, ...users]
        .map((found) => ({ ...found, score: adjusted_score(found, 'q') }))
        .sort((a, b) => a.score - b.score)
        .slice(0, 10);
      expect(rank_results(punches, users, 'q')).toEqual(sorted);
    }
  });

  it('gives at most 10 from real indexes', () => {
    build(punches_of('101', 40, 100));
    global_search('101');
    expect(search_state.results).toHaveLength(10);
  });

  it('goes through the punches of a load only when searched, and then finds the latest load', () => {
    let reads = 0;
    const watched = punches_of('4242', 2, 500).map((row) => new Proxy(row, { get: (target, key) => ((reads += 1), Reflect.get(target, key)) }));
    build_attendance_search_index(punches_of('4141', 2, 400), employee_names(employees));
    build_attendance_search_index(watched, employee_names(employees));
    expect(reads).toBe(0);
    global_search('4242');
    expect(reads).toBeGreaterThan(0);
    expect(search_state.results.map((result) => result.id)).toEqual(expect.arrayContaining([500, 501]));
    expect(search_state.results.some((result) => result.user_id === '4141')).toBe(false);
  });

  it('a query of spaces closes and clears', () => {
    global_search('Amal');
    expect(search_state.results.length).toBeGreaterThan(0);
    global_search('   ');
    expect(search_state).toMatchObject({ query: '   ', open: false, results: [], active_index: -1 });
  });

  it('searches only the indexes of pages that exist', () => {
    install_page_table([page('users')]);
    global_search('101');
    expect(new Set(search_state.results.map((result) => result.category))).toEqual(new Set(['user']));
  });

  it('opens with no results and no active entry for a query without matches', () => {
    global_search('qqqqqqqq');
    expect(search_state).toMatchObject({ open: true, results: [], active_index: -1 });
  });
});

const stored = () => JSON.parse(localStorage.getItem(recent_searches_key) ?? 'null');
const employee_entry = (uid: number) => ({ id: uid, category: 'user' as const });
const punch_entry = (id: number) => ({ id, category: 'attendance' as const });

describe('recent entries', () => {
  it('keeps a repeated entry once, on top, and drops the oldest at a sixth', () => {
    remember_recent_search(employee_entry(1));
    remember_recent_search(punch_entry(1));
    remember_recent_search(employee_entry(1));
    expect(stored()).toEqual([employee_entry(1), punch_entry(1)]);
    for (const id of [2, 3, 10, 11]) remember_recent_search(punch_entry(id));
    expect(stored()).toEqual([punch_entry(11), punch_entry(10), punch_entry(3), punch_entry(2), employee_entry(1)]);
  });

  it('stores only id and category', () => {
    const [result] = (global_search('Amal'), search_state.results);
    remember_recent_search(result);
    expect(localStorage.getItem(recent_searches_key)).toBe(JSON.stringify([{ id: result.id, category: result.category }]));
  });

  it('rewrites an older list of whole entries with the two fields only', () => {
    const whole = { id: 1, category: 'user', label: 'Amal Haddad', data: { password: '1234', card: '99887766' } };
    localStorage.setItem(recent_searches_key, JSON.stringify([whole, { junk: true }]));
    load_recent_searches();
    expect(stored()).toEqual([employee_entry(1)]);
    expect(shown_recent_searches().map((shown) => shown.label)).toEqual(['Amal Haddad']);
  });

  it.each([['{not json'], ['"a string"'], ['{"id":1}']])('reads %s as no recent entries', (value) => {
    localStorage.setItem(recent_searches_key, value);
    load_recent_searches();
    expect(search_state.recent).toEqual([]);
  });

  it('hides an entry no longer indexed; removing the shown entry after it removes that one', () => {
    remember_recent_search(employee_entry(2));
    remember_recent_search(employee_entry(99));
    remember_recent_search(employee_entry(3));
    expect(shown_recent_searches().map((shown) => shown.id)).toEqual([3, 2]);
    remove_recent_search(1);
    expect(stored()).toEqual([employee_entry(3), employee_entry(99)]);
  });

  it('closes the search when the last shown entry goes', () => {
    remember_recent_search(employee_entry(2));
    search_state.open = true;
    remove_recent_search(0);
    expect(search_state.open).toBe(false);
    expect(stored()).toEqual([]);
  });

  it('"Clear all" empties the list and its stored value and resets the search', () => {
    remember_recent_search(employee_entry(2));
    search_state.open = true;
    clear_recent_searches();
    expect(stored()).toEqual([]);
    expect(search_state).toMatchObject({ open: false, query: '', results: [], recent: [] });
  });
});

describe('marking matches', () => {
  it.each([
    ['a b', 'Abc & bad', '<mark>Ab</mark>c &amp; <mark>ba</mark>d'],
    ['m', 'mark me <m>', '<mark>m</mark>ark <mark>m</mark>e &lt;<mark>m</mark>&gt;'],
    ['a.b', 'axb a.b', 'axb <mark>a.b</mark>'],
    ['', 'Tom & "Jerry"', 'Tom &amp; &quot;Jerry&quot;'],
    ['amp', 'a & amp', 'a &amp; <mark>amp</mark>'],
    ['x', "it's", 'it&#39;s'],
  ])('marks %j in %j', (query, text, marked) => {
    expect(highlight_matches(query, text)).toBe(marked);
  });

  it('joins overlapping matches of two terms', () => {
    expect(highlight_segments('ab bc', 'abcd')).toEqual([
      { text: 'abc', marked: true },
      { text: 'd', marked: false },
    ]);
  });
});
