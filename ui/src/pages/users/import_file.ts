// What the import dialog shows of a chosen file.

// The name after the path's last separator, either kind.
export function file_name_of(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

export const shown_error_count = 8;

export function shown_errors(errors: readonly string[]): { lines: string[]; more: boolean } {
  return { lines: errors.slice(0, shown_error_count), more: errors.length > shown_error_count };
}
