// The delivery connection of the statements dialog's settings: finding the
// token's sender numbers and their templates, saving the connection, and the
// check with the service that decides whether automatic sending is offered.
// The connection, its snapshot, the check and the flags live in the dialog;
// this keeps what was found and the count of saves. An answer counts only
// while the dialog stays open under the same opening, nothing was saved and
// the configuration reads as when it was asked.
import {
  open_meta_business_settings,
  open_whatsapp_setup_guide,
  whatsapp_check_connection,
  whatsapp_discover,
  whatsapp_save_config,
  whatsapp_templates,
  type Sender,
  type Template,
  type WhatsAppConfigView,
} from '../../../lib/commands';
import {
  answer_counts,
  check_at_opening,
  choose_sender,
  choose_template,
  config_text,
  needs_setup,
  should_check,
  take_ticket,
  type DialogMoment,
} from '../../../lib/delivery/whatsapp_settings';
import { translate } from '../../../lib/i18n';
import type { StatementsDialogState } from './dialog_state.svelte';
import { whatsapp_error_text } from './error_text';

export class WhatsAppSection {
  senders = $state.raw<Sender[]>([]);
  templates = $state.raw<Template[]>([]);
  // This section's save, of the dialog's one saving flag.
  saving = $state(false);
  #saves = 0;
  // Set when a configuration was loaded, until the preparation after it.
  #opening = false;

  #moment(dialog: StatementsDialogState): DialogMoment {
    return { open: dialog.open, generation: dialog.generation, saves: this.#saves, config: dialog.config };
  }

  // The loaded configuration: one that cannot be checked yet shows its
  // details.
  configured(dialog: StatementsDialogState): void {
    if (dialog.config === null) return;
    dialog.details_open = needs_setup(dialog.config);
    this.#opening = true;
  }

  // After an opening's preparation, a configuration with a token and an
  // account is checked; after a refresh, any saved cloud configuration.
  async prepared(dialog: StatementsDialogState): Promise<void> {
    const opening = this.#opening;
    this.#opening = false;
    if (dialog.config === null) return;
    if (opening ? check_at_opening(dialog.config) : should_check(dialog.config, dialog.snapshot)) await this.check(dialog);
  }

  reset(): void {
    this.senders = [];
    this.templates = [];
    this.saving = false;
    this.#opening = false;
  }

  async check(dialog: StatementsDialogState): Promise<void> {
    if (!should_check(dialog.config, dialog.snapshot)) return;
    const ticket = take_ticket(this.#moment(dialog));
    dialog.checking = true;
    dialog.check = null;
    dialog.setup_message = null;
    try {
      const connection = await whatsapp_check_connection();
      if (answer_counts(ticket, this.#moment(dialog))) dialog.check = { connection, snapshot: ticket.text };
    } catch (failure) {
      if (answer_counts(ticket, this.#moment(dialog))) {
        dialog.setup_message = whatsapp_error_text(failure);
        dialog.details_open = true;
      }
    } finally {
      if (ticket.generation === dialog.generation) dialog.checking = false;
    }
  }

  // A blank token field asks with the stored token, so the button needs one
  // of the two.
  can_discover(dialog: StatementsDialogState): boolean {
    const config = dialog.config;
    return config !== null && (config.access_token.trim() !== '' || config.has_token);
  }

  async discover(dialog: StatementsDialogState): Promise<void> {
    if (dialog.held || !this.can_discover(dialog)) return;
    const config = { ...dialog.config! };
    const ticket = take_ticket(this.#moment(dialog));
    dialog.discovering = true;
    dialog.setup_message = null;
    this.senders = [];
    this.templates = [];
    try {
      const senders = await whatsapp_discover(config);
      if (!answer_counts(ticket, this.#moment(dialog))) return;
      this.senders = senders;
      if (senders.length === 0) dialog.setup_message = translate('payroll.whatsapp.no_senders');
    } catch (failure) {
      if (answer_counts(ticket, this.#moment(dialog))) dialog.setup_message = whatsapp_error_text(failure);
    } finally {
      if (ticket.generation === dialog.generation) dialog.discovering = false;
    }
  }

  // A found sender brings its account and asks for that account's templates;
  // any other choice clears both ids and asks nothing.
  async choose_sender(dialog: StatementsDialogState, id: string): Promise<void> {
    if (dialog.held || dialog.config === null) return;
    const chosen = choose_sender(dialog.config, this.senders, id);
    dialog.config = chosen.config;
    this.templates = [];
    dialog.check = null;
    if (chosen.sender === null) return;
    const config = { ...chosen.config };
    const ticket = take_ticket(this.#moment(dialog));
    dialog.discovering = true;
    dialog.setup_message = null;
    try {
      const templates = await whatsapp_templates(config);
      if (!answer_counts(ticket, this.#moment(dialog))) return;
      this.templates = templates;
      if (templates.length === 0) dialog.setup_message = translate('payroll.whatsapp.no_templates');
    } catch (failure) {
      if (answer_counts(ticket, this.#moment(dialog))) dialog.setup_message = whatsapp_error_text(failure);
    } finally {
      if (ticket.generation === dialog.generation) dialog.discovering = false;
    }
  }

  choose_template(dialog: StatementsDialogState, key: string): void {
    if (dialog.config === null) return;
    dialog.config = choose_template(dialog.config, this.templates, key);
  }

  // The token field goes as typed: blank keeps the stored token. A checked
  // connection, or manual sharing, is done with the settings.
  async save(dialog: StatementsDialogState): Promise<void> {
    if (dialog.held || dialog.config === null) return;
    const generation = dialog.generation;
    const config = { ...dialog.config };
    this.#saves += 1;
    dialog.saving = true;
    this.saving = true;
    dialog.error = null;
    dialog.check = null;
    let saved: WhatsAppConfigView;
    try {
      saved = await whatsapp_save_config(config);
    } catch (failure) {
      if (generation === dialog.generation) dialog.error = whatsapp_error_text(failure);
      return;
    } finally {
      if (generation === dialog.generation) {
        this.saving = false;
        dialog.saving = false;
      }
    }
    if (generation !== dialog.generation || !dialog.open) return;
    dialog.config = saved;
    dialog.snapshot = config_text(saved);
    await dialog.prepare();
    if (generation !== dialog.generation) return;
    await this.check(dialog);
    if (generation !== dialog.generation) return;
    if (dialog.check !== null || saved.transport === 'manual') {
      dialog.details_open = false;
      dialog.tab = 'reports';
    }
  }

  async open_help(dialog: StatementsDialogState, page: 'setup_guide' | 'meta_settings'): Promise<void> {
    try {
      await (page === 'setup_guide' ? open_whatsapp_setup_guide() : open_meta_business_settings());
    } catch (failure) {
      dialog.error = whatsapp_error_text(failure);
    }
  }
}
