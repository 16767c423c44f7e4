// The shared date field as a person uses it: the three parts typed in the
// order it shows them (day, month, year, in both languages), and its text.

export const dateField = (scope, name) => scope.getByRole('group', { name, exact: true });

export async function typeDate(page, field, date) {
  const [year, month, day] = date.split('-');
  const parts = field.getByRole('spinbutton');
  for (const [index, digits] of [
    [0, day],
    [1, month],
    [2, year],
  ]) {
    await parts.nth(index).click();
    await page.keyboard.type(digits);
  }
}

// "dd/mm/yyyy" as shown, read from left to right.
export async function dateFieldText(field) {
  return (await field.getByRole('spinbutton').allInnerTexts()).join('/');
}
