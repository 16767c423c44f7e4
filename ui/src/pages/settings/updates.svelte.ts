// The Updates tab: a check the user starts (and one that starts by itself the
// first time the tab is shown), its status text, and the install of what it
// found. The page keeps its own pending update: the sidebar's offer is the
// shell's and does not follow the page's check.
import {
  update_check_timeout_ms,
  update_install_timeout_ms,
  type AvailableUpdate,
  type UpdaterClient,
} from '../../lib/shell/update.svelte';

export const up_to_date_ms = 3000;
export const update_error_ms = 5000;

export type SettingsUpdatesDeps = {
  client: UpdaterClient;
  translate: (key: string) => string;
  error_text: (error: unknown) => string;
  // The update the shell found at start-up, until the page checks itself.
  shell_pending: () => AvailableUpdate | null;
};

export class SettingsUpdates {
  status = $state('');
  busy = $state(false);
  auto_checked = $state(false);
  // undefined while the page has not checked: the shell's offer stands.
  #own: AvailableUpdate | null | undefined = $state.raw(undefined);
  #deps: SettingsUpdatesDeps;
  #status_timer: ReturnType<typeof setTimeout> | null = null;

  constructor(deps: SettingsUpdatesDeps) {
    this.#deps = deps;
  }

  get pending(): AvailableUpdate | null {
    return this.#own === undefined ? this.#deps.shell_pending() : this.#own;
  }

  // The first showing of the tab checks once per page life.
  tab_shown(): void {
    if (this.auto_checked) return;
    this.auto_checked = true;
    void this.check();
  }

  async check(): Promise<void> {
    if (this.busy) return;
    this.busy = true;
    this.#set_status('');
    try {
      const offered = await this.#deps.client.check(update_check_timeout_ms);
      this.#own = offered;
      if (offered) this.#set_status(this.#deps.translate('settings.update_available'));
      else this.#set_status(this.#deps.translate('settings.up_to_date'), up_to_date_ms);
    } catch (error) {
      this.#set_status(this.#deps.error_text(error), update_error_ms);
    } finally {
      this.busy = false;
    }
  }

  async install(): Promise<void> {
    const update = this.pending;
    if (!update || this.busy) return;
    this.busy = true;
    this.#set_status(this.#deps.translate('updater.installing'));
    try {
      await update.download_and_install(undefined, update_install_timeout_ms);
      this.#own = null;
      this.#set_status(this.#deps.translate('updater.finished_restart'));
    } catch (error) {
      this.#set_status(this.#deps.error_text(error));
    } finally {
      this.busy = false;
    }
  }

  dispose(): void {
    if (this.#status_timer !== null) clearTimeout(this.#status_timer);
    this.#status_timer = null;
  }

  // A status with a lifetime clears itself unless a newer one replaced it.
  #set_status(text: string, lifetime_ms?: number): void {
    if (this.#status_timer !== null) clearTimeout(this.#status_timer);
    this.#status_timer = null;
    this.status = text;
    if (lifetime_ms === undefined) return;
    this.#status_timer = setTimeout(() => {
      this.#status_timer = null;
      this.status = '';
    }, lifetime_ms);
  }
}
