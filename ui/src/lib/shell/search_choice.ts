// Taking the user to a chosen search entry: the pages search for its label,
// its page opens, and once the page had a moment to render the entry's row
// is brought to the middle of the view and pulses.
import { request_page_search } from './intents.svelte';
import { switch_page } from './navigation.svelte';
import { global_search, reset_search, search_state } from './search.svelte';
import type { SearchEntry } from './search_index';
import { shell_state } from './shell_state.svelte';

export const filter_length = 30;
export const scroll_delay_ms = 100;
export const highlight_ms = 2500;
export const highlight_class = 'search-highlight';

// Compared as values rather than put into a selector: the id is data.
export function find_scroll_target(entry: Pick<SearchEntry, 'id' | 'category'>): HTMLElement | null {
  const attribute = entry.category === 'user' ? 'data-user-id' : 'data-row-id';
  const id = String(entry.id);
  for (const element of document.querySelectorAll<HTMLElement>(`[${attribute}]`)) {
    if (element.getAttribute(attribute) === id) return element;
  }
  return null;
}

// The label goes into the pages' own search fields rather than staying a
// shell filter nobody sees or can clear. A row still missing after the delay
// leaves the page as it is.
export function choose_search_entry(entry: SearchEntry): void {
  shell_state.search_query = '';
  request_page_search(entry.label.slice(0, filter_length));
  switch_page(entry.page);
  reset_search();
  setTimeout(() => {
    const target = find_scroll_target(entry);
    if (!target) return;
    target.scrollIntoView({ behavior: 'smooth', block: 'center' });
    target.classList.add(highlight_class);
    setTimeout(() => target.classList.remove(highlight_class), highlight_ms);
  }, scroll_delay_ms);
}

// The shell's side of a typed query: the pages filter by it, and the search
// runs again while the dropdown is closed.
export function hand_query_to_shell(query: string): void {
  shell_state.search_query = query;
  if (!search_state.open && query.trim() !== '') global_search(query);
}
