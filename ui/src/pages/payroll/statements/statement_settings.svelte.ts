// The settings tab behind the statements dialog's settings slot: the report
// appearance (company name and logo) and the delivery connection, read with
// the dialog's opening and checked after its preparations.
import type { SettingsSlot, StatementsDialogState } from './dialog_state.svelte';
import { BrandingSection } from './branding_section.svelte';
import { WhatsAppSection } from './whatsapp_section.svelte';

export class StatementSettings implements SettingsSlot {
  readonly branding = new BrandingSection();
  readonly whatsapp = new WhatsAppSection();

  load(dialog: StatementsDialogState): Promise<void> {
    return this.branding.load(dialog);
  }

  configured(dialog: StatementsDialogState): void {
    this.branding.configured(dialog);
    this.whatsapp.configured(dialog);
  }

  prepared(dialog: StatementsDialogState): Promise<void> {
    return this.whatsapp.prepared(dialog);
  }

  reset(): void {
    this.branding.reset();
    this.whatsapp.reset();
  }
}
