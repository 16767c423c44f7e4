// The one way a page writes a CSV file: the save dialog with a CSV filter and
// a proposed name, then the text as UTF-8. A cancelled dialog writes nothing
// and says so by answering null; the caller shows nothing for it.
import { save } from '../plugins/dialog';
import { writeTextFile } from '../plugins/fs';

const byte_order_mark = '\uFEFF';
export const csv_extension = 'csv';

export type CsvSaveOptions = {
  // Some spreadsheets guess the encoding from it; off unless a file format asks.
  byte_order_mark?: boolean;
};

export async function save_csv_file(
  proposed_name: string,
  text: string,
  options: CsvSaveOptions = {},
): Promise<string | null> {
  const path = await save({ filters: [{ name: 'CSV', extensions: [csv_extension] }], defaultPath: proposed_name });
  if (path === null || path === undefined || path === '') return null;
  await writeTextFile(path, options.byte_order_mark ? byte_order_mark + text : text);
  return path;
}
