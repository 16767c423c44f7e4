// The rules of the statements dialog's WhatsApp settings, kept apart from the
// component so that they are proved without a browser: when the connection
// counts as connected, which late answers are dropped, and what the sender
// and template lists offer.
import type { Connection, Sender, Template, WhatsAppConfig, WhatsAppConfigView } from '../commands/whatsapp';

// The edited configuration compared with what was loaded or saved last.
export function config_text(config: WhatsAppConfigView): string {
  return JSON.stringify(config);
}

export function has_unsaved_changes(config: WhatsAppConfigView, snapshot: string): boolean {
  return config_text(config) !== snapshot;
}

// A check answer and the saved configuration it was obtained for.
export type CheckResult = { connection: Connection; snapshot: string };

export type ConnectionState = {
  config: WhatsAppConfigView;
  snapshot: string;
  check: CheckResult | null;
};

// Automatic sending is offered only for a checked, saved, unedited cloud
// configuration whose administrator declared the employees' permission.
export function is_connected({ config, snapshot, check }: ConnectionState): boolean {
  return (
    config.transport === 'cloud' &&
    check !== null &&
    check.snapshot === snapshot &&
    config.employees_consented &&
    !has_unsaved_changes(config, snapshot)
  );
}

// The check runs only on a loaded, saved cloud configuration: it reads what
// is saved, so edits would not be checked.
export function should_check(config: WhatsAppConfigView | null, snapshot: string): boolean {
  return config !== null && config.transport === 'cloud' && !has_unsaved_changes(config, snapshot);
}

// At opening, a cloud configuration that cannot be checked yet opens the
// details; one with a token and an account is checked.
export function needs_setup(config: WhatsAppConfigView): boolean {
  return config.transport === 'cloud' && (!config.has_token || config.business_account_id === '');
}

export function check_at_opening(config: WhatsAppConfigView): boolean {
  return config.transport === 'cloud' && config.has_token && config.business_account_id !== '';
}

// What a discovery, template or check request remembers when it starts. Its
// answer counts only while the dialog is still open under the same opening,
// nothing was saved meanwhile, and the configuration reads as it did.
export type RequestTicket = { generation: number; saves: number; text: string };

export type DialogMoment = { open: boolean; generation: number; saves: number; config: WhatsAppConfigView | null };

export function take_ticket(moment: DialogMoment): RequestTicket {
  return { generation: moment.generation, saves: moment.saves, text: moment.config ? config_text(moment.config) : '' };
}

export function answer_counts(ticket: RequestTicket, moment: DialogMoment): boolean {
  return (
    moment.open &&
    moment.config !== null &&
    ticket.generation === moment.generation &&
    ticket.saves === moment.saves &&
    ticket.text === config_text(moment.config)
  );
}

// An entry of the sender or template list: `value` is what the list holds,
// `label` a dictionary key (`translated` false) or a text to show as it is.
export type ListEntry = { value: string; label: string; translated: boolean };

export function sender_entries(config: WhatsAppConfig, found: Sender[], checked: Connection | null): ListEntry[] {
  const entries: ListEntry[] = [{ value: '', label: 'payroll.whatsapp.select_sender', translated: true }];
  const saved = config.phone_number_id;
  if (saved !== '' && !found.some((sender) => sender.id === saved)) {
    const display = checked?.sender.id === saved ? checked.sender.display_phone_number : '';
    entries.push(
      display !== ''
        ? { value: saved, label: display, translated: false }
        : { value: saved, label: 'payroll.whatsapp.saved_sender', translated: true },
    );
  }
  for (const sender of found) {
    const name = sender.verified_name !== '' ? sender.verified_name : sender.account_name;
    entries.push({ value: sender.id, label: `${sender.display_phone_number} · ${name}`, translated: false });
  }
  return entries;
}

export function template_key(name: string, language: string): string {
  return `${name}|${language}`;
}

export function template_entries(config: WhatsAppConfig, found: Template[]): ListEntry[] {
  const entries: ListEntry[] = [{ value: '', label: 'payroll.whatsapp.select_template', translated: true }];
  const saved = template_key(config.template_name, config.template_language);
  const found_saved = found.some((template) => template_key(template.name, template.language) === saved);
  if (config.template_name !== '' && !found_saved) {
    entries.push({ value: saved, label: `${config.template_name} · ${config.template_language}`, translated: false });
  }
  for (const template of found) {
    entries.push({ value: template_key(template.name, template.language), label: `${template.name} · ${template.language}`, translated: false });
  }
  return entries;
}

// Choosing a sender takes its account too and asks for a template anew; a
// choice that is no found sender (the blank entry) clears both ids.
export function choose_sender<C extends WhatsAppConfig>(config: C, found: Sender[], id: string): { config: C; sender: Sender | null } {
  const sender = found.find((candidate) => candidate.id === id) ?? null;
  return {
    config: { ...config, phone_number_id: sender?.id ?? '', business_account_id: sender?.account_id ?? '', template_name: '' },
    sender,
  };
}

export function choose_template<C extends WhatsAppConfig>(config: C, found: Template[], key: string): C {
  const template = found.find((candidate) => template_key(candidate.name, candidate.language) === key);
  return template
    ? { ...config, template_name: template.name, template_language: template.language }
    : { ...config, template_name: '', template_language: 'en_US' };
}
