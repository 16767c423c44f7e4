// The statements dialog's state: what it was opened for, the batch on show,
// the delivery configuration it was prepared under, and what is running.
// Answers are never cancelled; an opening counter (the generation) and a
// request counter drop those that arrive for an older opening or an older
// preparation, or after the dialog closed.
import {
  whatsapp_get_config,
  whatsapp_prepare,
  type Batch,
  type PayrollIssue,
  type PayrollSource,
  type Recipient,
  type WhatsAppConfigView,
} from '../../../lib/commands';
import { config_text, is_connected, type CheckResult } from '../../../lib/delivery/whatsapp_settings';
import { current_language } from '../../../lib/i18n';
import { whatsapp_error_text } from './error_text';
import { StatementPreviewState } from './preview_state.svelte';

// The first and last day the statements cover, as "YYYY-MM-DD".
export type PeriodDates = { start: string; end: string };

export type StatementsTabId = 'reports' | 'settings';

// The batch an action started on, under the opening it started in; its
// answer is shown only while the dialog still shows that batch.
export type BatchTicket = { generation: number; batch_id: string };

// What the settings tab (delivery connection and report appearance) adds to
// the dialog's opening and refresh. The dialog calls it at these points and
// knows nothing else of it.
export type SettingsSlot = {
  // Read together with the delivery configuration when the dialog opens; a
  // failure is the dialog's error and stops the opening.
  load(dialog: StatementsDialogState): Promise<void>;
  // The configuration is in hand, before the first preparation.
  configured(dialog: StatementsDialogState): void;
  // After the preparation of an opening or of a refresh succeeded.
  prepared(dialog: StatementsDialogState): Promise<void>;
  // The dialog closed or lost its source.
  reset(): void;
};

export const no_settings: SettingsSlot = {
  load: async () => {},
  configured: () => {},
  prepared: async () => {},
  reset: () => {},
};

// Brings the source's attendance current before it is prepared, answering
// the days still not current; the page hands the live one.
export type AttendanceCheck = (source: PayrollSource, dates: PeriodDates) => Promise<PayrollIssue[]>;
export const no_attendance_check: AttendanceCheck = async () => [];

export class StatementsDialogState {
  open = $state(false);
  source = $state.raw<PayrollSource | null>(null);
  dates = $state.raw<PeriodDates | null>(null);
  tab = $state<StatementsTabId>('reports');
  search = $state('');
  // The error line, and the notice of the last finished action.
  error = $state<string | null>(null);
  notice = $state<string | null>(null);
  batch = $state.raw<Batch | null>(null);
  // Days of the source whose attendance is still not current: its
  // statements pay and report them as last calculated.
  attendance_issues = $state.raw<PayrollIssue[]>([]);
  // The statement preview opened from a recipient's row.
  readonly preview = new StatementPreviewState();
  // The configuration as the settings form holds it, and as it was saved.
  config = $state<WhatsAppConfigView | null>(null);
  snapshot = $state('');
  check = $state.raw<CheckResult | null>(null);
  // The last discovery, template or check problem, shown in the settings and
  // in the setup hint.
  setup_message = $state<string | null>(null);
  // The connection's details block in the settings tab.
  details_open = $state(false);

  loading = $state(false);
  preparations = $state(0);
  checking = $state(false);
  discovering = $state(false);
  saving = $state(false);
  exporting = $state(false);
  sending = $state(false);
  resolving = $state(false);
  // A permission change runs. Its count moves at its start and at its end,
  // and a send's count at the send's start and end, so that an answer can
  // tell whether one of them overlapped it.
  consenting = $state(false);
  consent_changes = 0;
  sends = 0;

  #generation = 0;
  #request = 0;
  // The opening whose attendance was brought current: once per opening.
  #checked_generation = -1;
  readonly #settings: SettingsSlot;
  readonly #attendance: AttendanceCheck;

  constructor(settings: SettingsSlot = no_settings, attendance: AttendanceCheck = no_attendance_check) {
    this.#settings = settings;
    this.#attendance = attendance;
  }

  // Requests remember it and count only while it stays the same.
  get generation(): number {
    return this.#generation;
  }

  get preparing(): boolean {
    return this.preparations > 0;
  }

  get busy(): boolean {
    return (
      this.loading || this.preparing || this.checking || this.discovering || this.saving || this.exporting || this.sending || this.resolving
    );
  }

  // A permission change is not "busy": preview, download and share go on
  // during it. What reads or changes the batch or the sender waits for it.
  get held(): boolean {
    return this.busy || this.consenting;
  }

  // A send, a save or an export keeps the dialog open until it ends.
  get can_close(): boolean {
    return !this.sending && !this.saving && !this.exporting;
  }

  // Null without a batch on show.
  batch_ticket(): BatchTicket | null {
    return this.batch === null ? null : { generation: this.#generation, batch_id: this.batch.id };
  }

  shows(ticket: BatchTicket): boolean {
    return this.open && ticket.generation === this.#generation && this.batch?.id === ticket.batch_id;
  }

  get cloud(): boolean {
    return this.config?.transport === 'cloud';
  }

  get manual(): boolean {
    return this.config?.transport === 'manual';
  }

  // Automatic sending is offered only under a checked, saved and unedited
  // cloud configuration.
  get connected(): boolean {
    return this.config !== null && is_connected({ config: this.config, snapshot: this.snapshot, check: this.check });
  }

  get setup_hint_shown(): boolean {
    return this.cloud && !this.connected && !this.checking;
  }

  show(source: PayrollSource, dates: PeriodDates): Promise<void> {
    this.source = source;
    this.dates = dates;
    this.open = true;
    return this.run_opening();
  }

  // Also the retry after a failed opening.
  async run_opening(): Promise<void> {
    if (!this.open || this.source === null) return;
    const generation = ++this.#generation;
    this.tab = 'reports';
    this.search = '';
    this.error = null;
    this.notice = null;
    this.batch = null;
    this.attendance_issues = [];
    this.check = null;
    this.setup_message = null;
    this.loading = true;
    try {
      const [config] = await Promise.all([whatsapp_get_config(), this.#settings.load(this)]);
      if (generation !== this.#generation) return;
      this.config = config;
      this.snapshot = config_text(config);
      this.#settings.configured(this);
      this.loading = false;
      if (!(await this.prepare()) || generation !== this.#generation) return;
      await this.#settings.prepared(this);
    } catch (failure) {
      if (generation === this.#generation) this.error = whatsapp_error_text(failure);
    } finally {
      if (generation === this.#generation) this.loading = false;
    }
  }

  // Answers whether this preparation's batch is the one now shown.
  async prepare(): Promise<boolean> {
    const source = this.source;
    if (!this.open || source === null) return false;
    const generation = this.#generation;
    const request = ++this.#request;
    const latest = () => this.open && generation === this.#generation && request === this.#request;
    this.preparations += 1;
    try {
      const dates = this.dates;
      if (this.#checked_generation !== generation && dates !== null) {
        const issues = await this.#attendance(source, dates);
        if (!latest()) return false;
        this.#checked_generation = generation;
        this.attendance_issues = issues;
      }
      const batch = await whatsapp_prepare(source, current_language());
      if (!latest()) return false;
      this.batch = batch;
      return true;
    } catch (failure) {
      if (latest()) this.error = whatsapp_error_text(failure);
      return false;
    } finally {
      // Closing has already put the count back to zero.
      if (generation === this.#generation) this.preparations -= 1;
    }
  }

  async refresh(): Promise<void> {
    if (!this.open || this.held) return;
    const generation = this.#generation;
    this.error = null;
    this.notice = null;
    if (!(await this.prepare()) || generation !== this.#generation) return;
    try {
      await this.#settings.prepared(this);
    } catch (failure) {
      if (generation === this.#generation) this.error = whatsapp_error_text(failure);
    }
  }

  // The setup hint's action: the connection's details in the settings tab.
  show_setup(): void {
    if (this.sending) return;
    this.tab = 'settings';
    this.details_open = true;
  }

  // Answers false, and stays open, while a send, a save or an export runs.
  close(): boolean {
    if (!this.can_close) return false;
    this.lose_source();
    return true;
  }

  // Whatever runs is left to finish; its answer is dropped.
  lose_source(): void {
    this.#generation += 1;
    this.#request += 1;
    this.open = false;
    this.source = null;
    this.dates = null;
    this.config = null;
    this.snapshot = '';
    this.batch = null;
    this.attendance_issues = [];
    this.check = null;
    this.setup_message = null;
    this.details_open = false;
    this.loading = false;
    this.preparations = 0;
    this.checking = false;
    this.discovering = false;
    this.saving = false;
    this.exporting = false;
    this.sending = false;
    this.resolving = false;
    this.consenting = false;
    this.preview.close();
    this.#settings.reset();
  }
}

// Opens the preview of a recipient's prepared statement; nothing while the
// dialog is busy.
export function open_statement_preview(dialog: StatementsDialogState, recipient: Recipient): void {
  if (dialog.busy || recipient.delivery_id === null) return;
  dialog.error = null;
  dialog.notice = null;
  dialog.preview.show(recipient);
}

export function open_statements_dialog(dialog: StatementsDialogState, source: PayrollSource, dates: PeriodDates): void {
  void dialog.show(source, dates);
}
