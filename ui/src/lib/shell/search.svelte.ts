// The global search of the top bar: its state, the scoring over both indexes,
// the recent entries and the marking of matched terms.
//
// Recent entries are kept in local storage as their id and category only:
// the records themselves hold terminal passwords, card numbers and pay
// fields, and the web view's storage is outside the encrypted database. The
// recent view takes each entry's texts from the current indexes and leaves
// out those no longer there.
import { page_available } from './navigation.svelte';
import { find_indexed_entry, search_index, type SearchCategory, type SearchEntry } from './search_index';

export const recent_searches_key = 'morvantatime:recent-searches';
export const max_results = 10;
export const max_recent = 5;

export type RecentSearch = { id: number | string; category: SearchCategory };

type SearchState = {
  query: string;
  open: boolean;
  results: SearchEntry[];
  recent: RecentSearch[];
  active_index: number;
};

export const search_state: SearchState = $state({ query: '', open: false, results: [], recent: [], active_index: -1 });

function is_recent(value: unknown): value is RecentSearch {
  if (typeof value !== 'object' || value === null) return false;
  const { id, category } = value as Record<string, unknown>;
  return (typeof id === 'number' || typeof id === 'string') && (category === 'attendance' || category === 'user');
}

function save_recent(): void {
  try {
    localStorage.setItem(recent_searches_key, JSON.stringify(search_state.recent));
  } catch {
    // Without storage the recent entries last until the window closes.
  }
}

// An older list of whole entries is read for the two fields and written back
// without the rest.
export function load_recent_searches(): void {
  let stored: unknown = null;
  try {
    stored = JSON.parse(localStorage.getItem(recent_searches_key) ?? 'null');
  } catch {
    stored = null;
  }
  const list = Array.isArray(stored) ? stored.filter(is_recent).slice(0, max_recent) : [];
  search_state.recent = list.map(({ id, category }) => ({ id, category }));
  if (Array.isArray(stored) && JSON.stringify(stored) !== JSON.stringify(search_state.recent)) save_recent();
}

load_recent_searches();

// The recent entries as the view shows them: found in the current indexes,
// most recent first.
export function shown_recent_searches(): SearchEntry[] {
  const shown: SearchEntry[] = [];
  for (const { id, category } of search_state.recent) {
    const entry = find_indexed_entry(category, id);
    if (entry) shown.push(entry);
  }
  return shown;
}

export function adjusted_score(entry: SearchEntry, q: string): number {
  const label = entry.label.toLowerCase();
  const user_id = entry.user_id.toLowerCase();
  const exact = label === q || user_id === q;
  const prefix = label.startsWith(q) || user_id.startsWith(q);
  if (entry.category === 'user') {
    if (exact) return -0.5;
    if (prefix) return -0.2;
    return entry.score;
  }
  if (exact) return Math.min(entry.score + 0.3, 2);
  if (prefix) return Math.min(entry.score + 0.1, 2);
  return entry.score;
}

// One list from both indexes, best first; on equal scores the earlier stays
// first, so punch records come before employees. Only the best few are kept
// while going through: a name typed over two years of punches matches tens of
// thousands of them, and copying and sorting them all cost more than showing.
export function rank_results(attendance: SearchEntry[], users: SearchEntry[], q: string): SearchEntry[] {
  const best: SearchEntry[] = [];
  for (const list of [attendance, users]) {
    for (const entry of list) {
      const score = adjusted_score(entry, q);
      if (best.length === max_results && score >= best[max_results - 1].score) continue;
      let at = best.length;
      while (at > 0 && best[at - 1].score > score) at--;
      best.splice(at, 0, { ...entry, score });
      if (best.length > max_results) best.pop();
    }
  }
  return best;
}

// Only the indexes of pages that exist are searched: a result must lead
// somewhere.
export function global_search(query: string): void {
  search_state.query = query;
  const q = query.trim().toLowerCase();
  if (q === '') {
    search_state.results = [];
    search_state.open = false;
    search_state.active_index = -1;
    return;
  }
  const attendance = page_available('attendance') ? search_index('attendance', query) : [];
  const users = page_available('users') ? search_index('user', query) : [];
  search_state.results = rank_results(attendance, users, q);
  search_state.active_index = search_state.results.length > 0 ? 0 : -1;
  search_state.open = true;
}

export function result_counts(results: readonly SearchEntry[]): { users: number; attendance: number; total: number } {
  const users = results.filter((entry) => entry.category === 'user').length;
  return { users, attendance: results.length - users, total: results.length };
}

export function remember_recent_search(entry: Pick<SearchEntry, 'id' | 'category'>): void {
  const kept = search_state.recent.filter((item) => !(item.id === entry.id && item.category === entry.category));
  search_state.recent = [{ id: entry.id, category: entry.category }, ...kept].slice(0, max_recent);
  save_recent();
}

// The position counts the entries the recent view shows.
export function remove_recent_search(position: number): void {
  const shown = shown_recent_searches()[position];
  if (!shown) return;
  search_state.recent = search_state.recent.filter((item) => !(item.id === shown.id && item.category === shown.category));
  save_recent();
  if (shown_recent_searches().length === 0) close_search();
}

export function clear_recent_searches(): void {
  search_state.recent = [];
  save_recent();
  reset_search();
}

// Focusing the empty box shows the recent entries when there are any.
export function open_recent_searches(): void {
  if (search_state.query.trim() !== '' || shown_recent_searches().length === 0) return;
  search_state.open = true;
  search_state.active_index = 0;
}

export function close_search(): void {
  search_state.open = false;
  search_state.active_index = -1;
}

export function reset_search(): void {
  close_search();
  search_state.query = '';
  search_state.results = [];
}

export type HighlightSegment = { text: string; marked: boolean };

const pattern_characters = /[.*+?^${}()|[\]\\]/g;

// The text cut into plain and matched pieces. Every term is looked for as
// plain text, ignoring letter case; overlapping matches join.
export function highlight_segments(query: string, text: string): HighlightSegment[] {
  const terms = query.trim() === '' ? [] : query.trim().split(/\s+/u);
  const ranges: Array<[number, number]> = [];
  for (const term of terms) {
    const finder = new RegExp(term.replace(pattern_characters, '\\$&'), 'giu');
    for (const match of text.matchAll(finder)) ranges.push([match.index, match.index + match[0].length]);
  }
  ranges.sort((a, b) => a[0] - b[0]);
  const segments: HighlightSegment[] = [];
  let position = 0;
  for (const [start, end] of ranges) {
    if (end <= position) continue;
    const from = Math.max(start, position);
    if (from > position) segments.push({ text: text.slice(position, from), marked: false });
    const last = segments.at(-1);
    if (last?.marked && from === position) last.text += text.slice(from, end);
    else segments.push({ text: text.slice(from, end), marked: true });
    position = end;
  }
  if (position < text.length) segments.push({ text: text.slice(position), marked: false });
  return segments;
}

const entities: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

export function escape_text(text: string): string {
  return text.replace(/[&<>"']/g, (character) => entities[character]);
}

export function highlight_matches(query: string, text: string): string {
  return highlight_segments(query, text)
    .map(({ text: piece, marked }) => (marked ? `<mark>${escape_text(piece)}</mark>` : escape_text(piece)))
    .join('');
}
