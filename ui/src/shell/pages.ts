// The pages this build has, found in their folders when the interface is
// built. The dashboard ships with the shell and shows from the start; every
// other page is its own chunk, fetched when the shell starts.
import { page_table_from_modules, type PageModule } from '../lib/shell/navigation.svelte';

export const pages = page_table_from_modules(
  import.meta.glob<PageModule>('../pages/dashboard/Page.svelte', { eager: true }),
  import.meta.glob<PageModule>(['../pages/*/Page.svelte', '!../pages/dashboard/Page.svelte']),
);
