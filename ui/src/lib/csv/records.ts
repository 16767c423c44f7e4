// Reading delimited text into records of fields. A field may be enclosed in
// double quotes: the enclosing quotes are not part of the value, a doubled
// quote inside stands for one, and delimiters and line breaks inside belong to
// the value. Records end at a line feed or a carriage return and line feed.
// Only the first character of a field opens a quote; a quote met later, or
// text after a closing quote, is kept as it stands, so a hand-made file reads
// as leniently as a spreadsheet reads it.

export type CsvDelimiter = '\t' | ';' | ',';

const byte_order_mark = '\uFEFF';

// The one quote-aware walk over delimited text, shared by the delimiter
// choice and the reader so both see the same fields: it reports each
// character of a value, the opening quote of a field, each field end (with
// the delimiter met) and each record end.
type CsvWalk = {
  value: (char: string) => void;
  quote: () => void;
  field_end: (delimiter: string) => void;
  record_end: () => void;
};

function walk_csv(source: string, delimiters: readonly string[], walk: CsvWalk): void {
  let in_quotes = false;
  let at_field_start = true;
  for (let index = 0; index < source.length; index++) {
    const char = source[index];
    if (in_quotes) {
      if (char !== '"') walk.value(char);
      else if (source[index + 1] === '"') {
        walk.value('"');
        index++;
      } else in_quotes = false;
      continue;
    }
    if (char === '"' && at_field_start) {
      in_quotes = true;
      at_field_start = false;
      walk.quote();
    } else if (delimiters.includes(char)) {
      walk.field_end(char);
      at_field_start = true;
    } else if (char === '\n') {
      walk.record_end();
      at_field_start = true;
    } else if (char === '\r' && source[index + 1] === '\n') {
      walk.record_end();
      at_field_start = true;
      index++;
    } else {
      walk.value(char);
      at_field_start = false;
    }
  }
}

const without_byte_order_mark = (text: string): string => (text.startsWith(byte_order_mark) ? text.slice(1) : text);

const candidate_delimiters: readonly CsvDelimiter[] = ['\t', ';', ','];

// A tab when the text holds one, else a semicolon when it holds one, else a
// comma; characters inside quoted fields do not count.
export function choose_delimiter(text: string): CsvDelimiter {
  const met = new Set<string>();
  const ignore = () => {};
  walk_csv(without_byte_order_mark(text), candidate_delimiters, {
    value: ignore,
    quote: ignore,
    field_end: (delimiter) => met.add(delimiter),
    record_end: ignore,
  });
  return met.has('\t') ? '\t' : met.has(';') ? ';' : ',';
}

// One record: its fields, and whether it is blank (a single unquoted field
// holding nothing but white space), which readers drop before anything else.
type RecordDraft = { fields: string[]; quoted: boolean };

export function read_csv_records(text: string, delimiter: CsvDelimiter): string[][] {
  const records: string[][] = [];
  let record: RecordDraft = { fields: [], quoted: false };
  let field = '';

  const end_field = () => {
    record.fields.push(field);
    field = '';
  };
  const end_record = () => {
    end_field();
    const blank = record.fields.length === 1 && !record.quoted && record.fields[0].trim() === '';
    if (!blank) records.push(record.fields);
    record = { fields: [], quoted: false };
  };

  walk_csv(without_byte_order_mark(text), [delimiter], {
    value: (char) => {
      field += char;
    },
    quote: () => {
      record.quoted = true;
    },
    field_end: end_field,
    record_end: end_record,
  });
  // A last record without a line break after it, or one left open by a
  // missing closing quote, still counts.
  if (field !== '' || record.fields.length > 0 || record.quoted) end_record();
  return records;
}
