// The shared time field as a person uses it: the hour and the minutes typed
// in their boxes and, in the 12-hour form, the period chosen; and the time it
// shows, read back as "HH:MM".

export const timeField = (scope, name) => scope.locator(`[data-time-field="${name}"]`);

export async function typeTime(field, time) {
  const [hours, minutes] = time.split(':').map(Number);
  const period = field.locator('[data-time-period]');
  const twelve = (await period.count()) > 0;
  const hour = twelve ? String(hours % 12 === 0 ? 12 : hours % 12) : String(hours).padStart(2, '0');
  await field.locator('[data-time-hour]').fill(hour);
  await field.locator('[data-time-minute]').fill(String(minutes).padStart(2, '0'));
  if (twelve) await period.selectOption(hours >= 12 ? 'PM' : 'AM');
  // Leaving the minutes box settles the field as a person's next click does.
  await field.locator('[data-time-minute]').blur();
}

export async function timeFieldValue(field) {
  const hour = Number(await field.locator('[data-time-hour]').inputValue());
  const minutes = await field.locator('[data-time-minute]').inputValue();
  const period = field.locator('[data-time-period]');
  if ((await period.count()) === 0) return `${String(hour).padStart(2, '0')}:${minutes}`;
  const afternoon = (await period.inputValue()) === 'PM';
  return `${String((hour % 12) + (afternoon ? 12 : 0)).padStart(2, '0')}:${minutes}`;
}

// The same, a key at a time as a person types over what the boxes show, so
// the field reports each time it passes through on the way: the hour's
// digits, then the minutes', then the period chosen.
export async function typeTimeByKeys(field, time) {
  const [hours, minutes] = time.split(':').map(Number);
  const period = field.locator('[data-time-period]');
  const twelve = (await period.count()) > 0;
  const hour = twelve ? String(hours % 12 === 0 ? 12 : hours % 12) : String(hours).padStart(2, '0');
  const page = field.page();
  await field.locator('[data-time-hour]').focus();
  await page.keyboard.press('ControlOrMeta+a');
  await page.keyboard.type(hour);
  await field.locator('[data-time-minute]').focus();
  await page.keyboard.press('ControlOrMeta+a');
  await page.keyboard.type(String(minutes).padStart(2, '0'));
  if (twelve) await period.selectOption(hours >= 12 ? 'PM' : 'AM');
  await page.keyboard.press('Tab');
}
