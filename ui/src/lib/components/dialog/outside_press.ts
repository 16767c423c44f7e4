// The window's notifications float above every dialog and sheet. Pressing one
// (to dismiss it, or to run its action) is not a press outside the open
// surface, so it must not close it.
export const notification_stack_attribute = 'data-notification-stack';

export function keep_open_for_notifications(event: Event, next?: (event: PointerEvent) => void): void {
  const target = event.target instanceof Element ? event.target : null;
  if (target?.closest(`[${notification_stack_attribute}]`)) {
    event.preventDefault();
    return;
  }
  next?.(event as PointerEvent);
}
