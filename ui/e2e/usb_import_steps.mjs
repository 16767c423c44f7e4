// The USB import dialog opened as the owner opens it: from the command
// palette on the Attendance page, whose action it is, with the native file
// dialog answered at the bridge by the given file.
import { queueDialogAnswers } from './fixture.mjs';

export const usbImportStep = (page, name) => page.locator(`[data-usb-import=${name}]`).waitFor();

// Resolves on the confirm step, the file chosen and analysed.
export async function analyseFromPalette(page, host, language, file) {
  await queueDialogAnswers(page, host, [file]);
  await page.keyboard.press('Control+k');
  const palette = page.getByTestId('command-palette');
  await palette.getByRole('combobox').fill(language === 'en' ? 'Import USB' : 'استيراد من USB');
  // The import's own entry: on a busy machine the list may not be filtered
  // yet, and its first entry then is another command.
  await palette.locator('[data-command-id="attendance-import"]').click();
  await page.getByRole('button', { name: language === 'en' ? 'Choose File' : 'اختيار ملف' }).click();
  await usbImportStep(page, 'preview');
  await page.getByRole('button', { name: language === 'en' ? 'Analyze' : 'تحليل' }).click();
  await usbImportStep(page, 'confirm');
}
