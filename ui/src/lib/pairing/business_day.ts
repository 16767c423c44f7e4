// The shop's business day: opening to closing, over midnight when closing is
// not after opening, widened on both sides by a capture buffer. Punches are
// placed in the business day whose window holds them.
import { date_start_ms, pairing_instant_ms } from './timestamps';

export interface BusinessDaySettings {
  shopOpenTime: string;
  shopCloseTime: string;
  captureBufferMinutes: number;
  maxAutomaticSessionHours?: number;
  autoCheckoutHours?: number;
}

export interface BusinessWindow {
  open: number;
  close: number;
  buffer: number;
  maxAutomaticSessionHours: number;
}

export const default_business_day: Readonly<BusinessDaySettings> = Object.freeze({
  shopOpenTime: '09:00',
  shopCloseTime: '04:00',
  captureBufferMinutes: 60,
  maxAutomaticSessionHours: 21,
  autoCheckoutHours: 21,
});

// The workspace settings row as the interface loads it.
export interface WorkspaceBusinessDayFields {
  shop_open_time?: string | null;
  shop_close_time?: string | null;
  capture_buffer_minutes?: number | null;
  unscheduled_max_window_hours?: number | null;
  auto_checkout_hours?: number | null;
}

export function business_day_settings(settings: WorkspaceBusinessDayFields | null | undefined): BusinessDaySettings {
  const s = settings ?? {};
  const built: BusinessDaySettings = {
    shopOpenTime: s.shop_open_time ?? '09:00',
    shopCloseTime: s.shop_close_time ?? '04:00',
    captureBufferMinutes: s.capture_buffer_minutes ?? 60,
  };
  if (s.unscheduled_max_window_hours != null) built.maxAutomaticSessionHours = s.unscheduled_max_window_hours;
  if (s.auto_checkout_hours != null) built.autoCheckoutHours = s.auto_checkout_hours;
  return resolve_business_window(built) ? built : { ...default_business_day };
}

const clockPattern = /^(\d{2}):(\d{2})$/;

function clock_minutes(text: unknown): number | null {
  if (typeof text !== 'string') return null;
  const match = clockPattern.exec(text.trim());
  if (!match) return null;
  const hours = Number(match[1]);
  const minutes = Number(match[2]);
  return hours <= 23 && minutes <= 59 ? hours * 60 + minutes : null;
}

export function resolve_business_window(settings: BusinessDaySettings | null | undefined): BusinessWindow | null {
  if (!settings) return null;
  const open = clock_minutes(settings.shopOpenTime);
  const close = clock_minutes(settings.shopCloseTime);
  if (open === null || close === null) return null;
  const rawBuffer = settings.captureBufferMinutes;
  const buffer = Number.isFinite(rawBuffer) ? Math.min(720, Math.max(0, Math.round(rawBuffer))) : 60;
  const span = (close > open ? close - open : close + 1440 - open) + 2 * buffer;
  const limits = [settings.maxAutomaticSessionHours, settings.autoCheckoutHours]
    .filter((value): value is number => typeof value === 'number' && Number.isFinite(value))
    .map((value) => Math.max(1, value));
  const cap = limits.length > 0 ? Math.min(...limits) : span / 60;
  return { open, close, buffer, maxAutomaticSessionHours: Math.min(cap, span / 60) };
}

export function max_automatic_session_hours(settings: BusinessDaySettings | null | undefined): number {
  return resolve_business_window(settings)?.maxAutomaticSessionHours ?? 0;
}

interface DayWindow {
  opening: number;
  closing: number;
}

function day_window(dayStart: number, window: BusinessWindow): DayWindow {
  const opening = dayStart + window.open * 60_000;
  const closing = dayStart + (window.close <= window.open ? window.close + 1440 : window.close) * 60_000;
  return { opening, closing };
}

export function business_day_of(timestamp: string, settings: BusinessDaySettings | null | undefined): string | null {
  const window = resolve_business_window(settings);
  if (!window || timestamp.length < 16) return null;
  const instant = pairing_instant_ms(timestamp);
  const ownDay = date_start_ms(timestamp.slice(0, 10));
  if (Number.isNaN(instant) || Number.isNaN(ownDay)) return null;
  const bufferMs = window.buffer * 60_000;
  let best: { date: string; operating: boolean; distance: number } | null = null;
  for (const offset of [-1, 0, 1]) {
    const dayStart = ownDay + offset * 86_400_000;
    const { opening, closing } = day_window(dayStart, window);
    if (instant < opening - bufferMs || instant > closing + bufferMs) continue;
    const candidate = {
      date: new Date(dayStart).toISOString().slice(0, 10),
      operating: instant >= opening && instant <= closing,
      distance: Math.abs(instant - (opening + closing) / 2),
    };
    // On a tie the earlier candidate stays.
    if (
      best === null ||
      (candidate.operating && !best.operating) ||
      (candidate.operating === best.operating && candidate.distance < best.distance)
    ) {
      best = candidate;
    }
  }
  return best?.date ?? null;
}

export function business_day_bounds(
  date: string,
  settings: BusinessDaySettings | null | undefined,
): { startMs: number; endMs: number } | null {
  const window = resolve_business_window(settings);
  const dayStart = date_start_ms(date);
  if (!window || Number.isNaN(dayStart)) return null;
  const { opening, closing } = day_window(dayStart, window);
  return { startMs: opening - window.buffer * 60_000, endMs: closing + window.buffer * 60_000 };
}
