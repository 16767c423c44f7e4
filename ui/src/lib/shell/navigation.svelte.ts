// The pages and the way between them. A page is a folder with its root
// component; the table handed to the shell lists those that exist, so a page
// that does not exist has no entry and nothing leads to it. The id is the
// route: there are no addresses, and switch_page is the only way to a page.
// A visited page stays mounted, hidden while another is current, so its
// filters, forms and data survive a switch; the page area's scroll position
// is remembered per page.
import { tick, type Component } from 'svelte';

export const page_ids = ['dashboard', 'attendance', 'users', 'scheduler', 'payroll', 'device', 'settings'] as const;
export type PageId = (typeof page_ids)[number];

// Pages take the shell's properties by name; each page declares its own.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type PageComponent = Component<any>;
export type PageModule = { default: PageComponent };
// Shipped with the shell (`component`) or loaded as its own chunk (`load`).
export type PageSource = { id: PageId; component?: PageComponent; load?: () => Promise<PageComponent> };

const page_path = /\/pages\/([a-z_]+)\/Page\.svelte$/;

function is_page_id(id: string): id is PageId {
  return (page_ids as readonly string[]).includes(id);
}

// The table in sidebar order from the build's two module maps: the pages
// shipped with the shell and the pages loaded on demand. Folders whose name is
// not one of the seven ids are left out.
export function page_table_from_modules(
  shipped: Record<string, PageModule>,
  on_demand: Record<string, () => Promise<PageModule>>,
): PageSource[] {
  const found = new Map<PageId, PageSource>();
  for (const [path, module] of Object.entries(shipped)) {
    const id = page_path.exec(path)?.[1];
    if (id && is_page_id(id)) found.set(id, { id, component: module.default });
  }
  for (const [path, load] of Object.entries(on_demand)) {
    const id = page_path.exec(path)?.[1];
    if (id && is_page_id(id) && !found.has(id)) found.set(id, { id, load: async () => (await load()).default });
  }
  return page_ids.filter((id) => found.has(id)).map((id) => found.get(id)!);
}

type NavigationState = {
  ids: PageId[];
  current: PageId | null;
  visited: PageId[];
  code: Partial<Record<PageId, PageComponent>>;
};

export const navigation: NavigationState = $state({ ids: [], current: null, visited: [], code: {} });

let sources = new Map<PageId, PageSource>();
const loading = new Set<PageId>();
const scroll_memory = new Map<PageId, number>();
let page_area: HTMLElement | null = null;
const first_choice_work = new Map<PageId, () => void>();

// The start page is the dashboard, else the first page there is; with no
// page at all nothing is current and the area stays empty.
export function install_page_table(table: readonly PageSource[]): void {
  sources = new Map(table.map((source) => [source.id, source]));
  loading.clear();
  scroll_memory.clear();
  navigation.ids = table.map((source) => source.id);
  navigation.code = {};
  for (const source of table) if (source.component) navigation.code[source.id] = source.component;
  const start = navigation.ids.includes('dashboard') ? 'dashboard' : (navigation.ids[0] ?? null);
  navigation.current = start;
  navigation.visited = start === null ? [] : [start];
}

export function page_available(id: string): boolean {
  return is_page_id(id) && navigation.ids.includes(id);
}

// Each page's code is asked for once; a chunk that fails leaves its page
// empty and the other pages working.
export function start_loading_page(id: PageId): void {
  const source = sources.get(id);
  if (!source?.load || loading.has(id) || navigation.code[id]) return;
  loading.add(id);
  source.load().then(
    (component) => {
      if (sources.get(id) === source) navigation.code[id] = component;
    },
    (error: unknown) => console.error(`Failed to load page chunk for "${id}"`, error),
  );
}

export function start_loading_all_pages(): void {
  for (const id of navigation.ids) start_loading_page(id);
}

export function set_page_area(element: HTMLElement | null): void {
  page_area = element;
}

// Work a page starts the moment it is first chosen, before its component is
// drawn: reads its first drawing waits for then travel while it draws. A page
// registers it when its code loads; a page chosen before that starts its
// reads as it always does.
export function when_first_chosen(id: PageId, work: () => void): void {
  first_choice_work.set(id, work);
}

export function switch_page(id: string): void {
  if (!page_available(id)) return;
  const target = id as PageId;
  const leaving = navigation.current;
  if (target === leaving) return;
  if (leaving !== null && page_area) scroll_memory.set(leaving, page_area.scrollTop);
  start_loading_page(target);
  if (!navigation.visited.includes(target)) {
    first_choice_work.get(target)?.();
    navigation.visited.push(target);
  }
  navigation.current = target;
  void tick().then(() => {
    if (navigation.current === target && page_area) page_area.scrollTop = scroll_memory.get(target) ?? 0;
  });
}
