// The edit dialog's form: what it opens with for a day, and what a save
// puts into the day.
import { is_empty_cell, template_in_effect, type ScheduleCell, type ShiftPayload, type ShiftTemplate } from '../../lib/scheduling';

export const shift_colors = ['primary', 'success', 'info', 'warning', 'danger', 'muted'] as const;
export const shift_statuses = ['scheduled', 'confirmed', 'cancelled', 'pending'] as const;

export const color_label_keys: Record<(typeof shift_colors)[number], string> = {
  primary: 'scheduler.colors.primary',
  success: 'scheduler.colors.success',
  info: 'scheduler.colors.info',
  warning: 'scheduler.colors.warning',
  danger: 'scheduler.colors.danger',
  muted: 'scheduler.colors.muted',
};

export const status_label_keys: Record<(typeof shift_statuses)[number], string> = {
  scheduled: 'scheduler.status.scheduled',
  confirmed: 'scheduler.status.confirmed',
  cancelled: 'scheduler.status.cancelled',
  pending: 'scheduler.status.pending',
};

// "custom", "off", or "def:" and a catalogue shift's id.
export type ShiftChoice = string;
export type Repeat = 'once' | 'weekly';

export type EditForm = {
  choice: ShiftChoice;
  name: string;
  color: string;
  startTime: string;
  endTime: string;
  repeat: Repeat;
  until: string;
  status: string;
  note: string;
};

type Template = ShiftTemplate & { name: string; color: string; start_time: string; end_time: string };
type CatalogueEntry = { id: number; name: string; color: string; start_time: string; end_time: string };

export const custom_defaults = { name: '', color: 'primary', startTime: '08:00', endTime: '16:00' };

const is_blank = (payload: ShiftPayload) => payload.shiftId === null && !payload.name && !payload.startTime;

function choice_of(payload: ShiftPayload, active: readonly CatalogueEntry[]): ShiftChoice {
  if (is_blank(payload)) return 'off';
  if (payload.shiftId !== null && active.some((shift) => shift.id === payload.shiftId)) return `def:${payload.shiftId}`;
  return 'custom';
}

const template_payload = (template: Template): ShiftPayload => ({
  shiftId: template.shift_id,
  name: template.name,
  color: template.color,
  startTime: template.start_time,
  endTime: template.end_time,
});

// Where the form's shift comes from: the day's own shift; for an empty day
// the weekly template in effect, else the suggestion, else a custom
// 08:00-16:00 shift. A day with a template in effect, or an empty one,
// opens on "every week"; a day with its own dated shift on "this date only".
export function open_edit_form(
  cell: ScheduleCell,
  templates: readonly Template[],
  suggestion: ShiftPayload | null,
  active: readonly CatalogueEntry[],
): EditForm {
  const template = template_in_effect(templates, cell.userId, cell.date);
  let payload: ShiftPayload | null = null;
  if (!is_empty_cell(cell)) payload = cell;
  else if (template) payload = template_payload(template);
  else if (suggestion) payload = suggestion;
  const fields = payload ?? { shiftId: null, ...custom_defaults };
  const choice = payload ? choice_of(payload, active) : 'custom';
  return {
    choice,
    name: fields.name,
    color: choice === 'off' ? custom_defaults.color : fields.color || custom_defaults.color,
    startTime: choice === 'off' ? custom_defaults.startTime : fields.startTime,
    endTime: choice === 'off' ? custom_defaults.endTime : fields.endTime,
    repeat: is_empty_cell(cell) || template !== null ? 'weekly' : 'once',
    until: '',
    status: cell.status || 'scheduled',
    note: cell.note,
  };
}

// Picking a shift: a catalogue shift fills the fields from it, "custom"
// starts from the defaults, "off" keeps them hidden as they are.
export function choose_shift(form: EditForm, choice: ShiftChoice, active: readonly CatalogueEntry[]): EditForm {
  if (choice === 'custom') return { ...form, choice, ...custom_defaults };
  const shift = choice.startsWith('def:') ? active.find((entry) => `def:${entry.id}` === choice) : undefined;
  if (!shift) return { ...form, choice };
  return { ...form, choice, name: shift.name, color: shift.color, startTime: shift.start_time, endTime: shift.end_time };
}

// The shift a save writes; null for "off". A nameless shift is saved under
// the given stand-in name.
export function form_payload(form: EditForm, unnamed: string): ShiftPayload | null {
  if (form.choice === 'off') return null;
  const shiftId = form.choice.startsWith('def:') ? Number(form.choice.slice(4)) : null;
  return { shiftId, name: form.name.trim() || unnamed, color: form.color, startTime: form.startTime, endTime: form.endTime };
}
