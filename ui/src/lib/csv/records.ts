// Reading delimited text into records of fields. A field may be enclosed in
// double quotes: the enclosing quotes are not part of the value, a doubled
// quote inside stands for one, and delimiters and line breaks inside belong to
// the value. Records end at a line feed or a carriage return and line feed.
// Only the first character of a field opens a quote; a quote met later, or
// text after a closing quote, is kept as it stands, so a hand-made file reads
// as leniently as a spreadsheet reads it.

export type CsvDelimiter = '\t' | ';' | ',';

const byte_order_mark = '\uFEFF';

// A tab when the text holds one, else a semicolon when it holds one, else a
// comma; characters inside quoted fields do not count.
export function choose_delimiter(text: string): CsvDelimiter {
  let quoted = false;
  let field_start = true;
  let semicolon = false;
  for (const char of text) {
    if (quoted) {
      if (char === '"') quoted = false;
      continue;
    }
    if (char === '"' && field_start) {
      quoted = true;
      field_start = false;
      continue;
    }
    if (char === '\t') return '\t';
    if (char === ';') semicolon = true;
    field_start = char === ',' || char === ';' || char === '\n';
  }
  return semicolon ? ';' : ',';
}

// One record: its fields, and whether it is blank (a single unquoted field
// holding nothing but white space), which readers drop before anything else.
type RecordDraft = { fields: string[]; quoted: boolean };

export function read_csv_records(text: string, delimiter: CsvDelimiter): string[][] {
  const source = text.startsWith(byte_order_mark) ? text.slice(1) : text;
  const records: string[][] = [];
  let record: RecordDraft = { fields: [], quoted: false };
  let field = '';
  let in_quotes = false;
  let at_field_start = true;

  const end_field = () => {
    record.fields.push(field);
    field = '';
    at_field_start = true;
  };
  const end_record = () => {
    end_field();
    const blank = record.fields.length === 1 && !record.quoted && record.fields[0].trim() === '';
    if (!blank) records.push(record.fields);
    record = { fields: [], quoted: false };
  };

  for (let index = 0; index < source.length; index++) {
    const char = source[index];
    if (in_quotes) {
      if (char !== '"') field += char;
      else if (source[index + 1] === '"') {
        field += '"';
        index++;
      } else in_quotes = false;
      continue;
    }
    if (char === '"' && at_field_start) {
      in_quotes = true;
      record.quoted = true;
      at_field_start = false;
    } else if (char === delimiter) {
      end_field();
    } else if (char === '\n') {
      end_record();
    } else if (char === '\r' && source[index + 1] === '\n') {
      end_record();
      index++;
    } else {
      field += char;
      at_field_start = false;
    }
  }
  // A last record without a line break after it, or one left open by a
  // missing closing quote, still counts.
  if (field !== '' || record.fields.length > 0 || record.quoted) end_record();
  return records;
}
