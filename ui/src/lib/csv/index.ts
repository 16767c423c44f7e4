// CSV text: writing cells and files (with the formula guard), reading records.
export { csv_cell, quoted_csv_cell, build_csv, guard_formula, unguard_formula } from './cells';
export type { CsvLayout } from './cells';
export { choose_delimiter, read_csv_records } from './records';
export type { CsvDelimiter } from './records';
export { csv_extension, save_csv_file } from './save';
export type { CsvSaveOptions } from './save';
