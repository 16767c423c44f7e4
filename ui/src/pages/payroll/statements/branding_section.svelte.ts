// The company name and logo printed on every statement, as the settings tab
// edits them: the stored record, the name being typed, a newly chosen logo
// file or the wish to remove the logo. Nothing is sent until the save.
import { statement_get_branding, statement_save_branding, type Branding } from '../../../lib/commands';
import { translate } from '../../../lib/i18n';
import { open as open_file_dialog } from '../../../lib/plugins/dialog';
import type { StatementsDialogState } from './dialog_state.svelte';
import { whatsapp_error_text } from './error_text';

export const company_name_limit = 120;

const no_branding: Branding = { company_name: '', logo_data_url: '' };

export class BrandingSection {
  stored = $state.raw<Branding>(no_branding);
  name = $state('');
  logo_path = $state<string | null>(null);
  remove_logo = $state(false);
  // This section's save, of the dialog's one saving flag.
  saving = $state(false);
  // The record read for an opening, shown once the whole opening succeeded.
  #read: { generation: number; branding: Branding } | null = null;

  get shows_logo(): boolean {
    return this.stored.logo_data_url !== '' && !this.remove_logo;
  }

  get can_remove(): boolean {
    return this.logo_path !== null || this.shows_logo;
  }

  async load(dialog: StatementsDialogState): Promise<void> {
    const generation = dialog.generation;
    const branding = await statement_get_branding();
    this.#read = { generation, branding };
  }

  configured(dialog: StatementsDialogState): void {
    const read = this.#read;
    this.#read = null;
    if (read === null || read.generation !== dialog.generation) return;
    this.#show(read.branding);
  }

  reset(): void {
    this.#read = null;
    this.saving = false;
    this.logo_path = null;
    this.remove_logo = false;
  }

  #show(branding: Branding): void {
    this.stored = branding;
    this.name = branding.company_name;
    this.logo_path = null;
    this.remove_logo = false;
  }

  async choose_logo(dialog: StatementsDialogState): Promise<void> {
    if (dialog.held) return;
    const generation = dialog.generation;
    try {
      const path = await open_file_dialog({ filters: [{ name: translate('payroll.statements.logo_file'), extensions: ['png', 'jpg', 'jpeg'] }] });
      if (path === null || generation !== dialog.generation) return;
      this.logo_path = path;
      this.remove_logo = false;
    } catch (failure) {
      if (generation === dialog.generation) dialog.error = whatsapp_error_text(failure);
    }
  }

  forget_logo(): void {
    this.remove_logo = true;
    this.logo_path = null;
  }

  async save(dialog: StatementsDialogState): Promise<void> {
    if (dialog.held) return;
    const generation = dialog.generation;
    dialog.saving = true;
    this.saving = true;
    dialog.error = null;
    try {
      const branding = await statement_save_branding(this.name, this.logo_path, this.remove_logo);
      if (generation !== dialog.generation || !dialog.open) return;
      this.#show(branding);
      dialog.tab = 'reports';
      dialog.notice = translate('payroll.statements.brand_saved');
    } catch (failure) {
      if (generation === dialog.generation) dialog.error = whatsapp_error_text(failure);
    } finally {
      if (generation === dialog.generation) {
        this.saving = false;
        dialog.saving = false;
      }
    }
  }
}
