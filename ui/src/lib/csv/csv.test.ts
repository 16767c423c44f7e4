import { describe, expect, it, vi } from 'vitest';

const invoke = vi.hoisted(() => vi.fn(async (_name: string, _args: Record<string, unknown>): Promise<unknown> => null));
vi.mock('../transport', () => ({ invoke }));

import { build_csv, choose_delimiter, csv_cell, quoted_csv_cell, read_csv_records, save_csv_file, unguard_formula } from '.';

describe('csv_cell', () => {
  it.each([
    ['plain', 'plain'],
    ['=1+1', "'=1+1"],
    ['+20 100', "'+20 100"],
    ['-5', "'-5"],
    ['@SUM(A1)', "'@SUM(A1)"],
    ["'=x", "''=x"],
    ["'plain", "'plain"],
    ['a,b', '"a,b"'],
    ['say "hi"', '"say ""hi"""'],
    ['two\nlines', '"two\nlines"'],
    ['carriage\rreturn', '"carriage\rreturn"'],
    ['=a,b', `"'=a,b"`],
    [-1250, '-1250'],
    [0, '0'],
    [null, ''],
    [undefined, ''],
  ])('writes %j as %j', (value, text) => {
    expect(csv_cell(value)).toBe(text);
  });

  it('encloses every cell when asked, guarding texts alike', () => {
    expect(quoted_csv_cell('a')).toBe('"a"');
    expect(quoted_csv_cell('=1')).toBe(`"'=1"`);
    expect(quoted_csv_cell(null)).toBe('""');
    expect(quoted_csv_cell(14)).toBe('"14"');
  });

  it('reads back one apostrophe before a formula character and nothing else', () => {
    for (const text of ['=1+1', '+20 100', "'=x", "''@y", 'plain', "'plain", "it's"]) {
      expect(unguard_formula(csv_cell(text).replace(/^"|"$/g, ''))).toBe(text);
    }
  });
});

describe('build_csv', () => {
  it('ends with a line feed after rows and is the header line alone without rows', () => {
    expect(build_csv([['=a', -3], ['b,c', 4]], ['Name', 'Net'])).toBe("Name,Net\n'=a,-3\n\"b,c\",4\n");
    expect(build_csv([], ['Name', 'Net'])).toBe('Name,Net');
  });

  it('can leave the last line open and quote every cell', () => {
    expect(build_csv([['x', 1]], ['a', 'b'], quoted_csv_cell, { final_line_feed: false })).toBe('"a","b"\n"x","1"');
  });
});

describe('choose_delimiter', () => {
  it.each([
    ['a\tb;c,d', '\t'],
    ['a;b,c', ';'],
    ['a,b', ','],
    ['"x;y",b', ','],
    ['"x\ty";b', ';'],
    ['"a ""q"" ;",b\nc;d', ';'],
    ['', ','],
  ])('picks the delimiter of %j', (text, delimiter) => {
    expect(choose_delimiter(text)).toBe(delimiter);
  });
});

describe('read_csv_records', () => {
  it.each([
    ['plain fields', 'a,b\nc,d', ',', [['a', 'b'], ['c', 'd']]],
    ['crlf and a last line feed', 'a,b\r\nc,d\r\n', ',', [['a', 'b'], ['c', 'd']]],
    ['quoted delimiter, line break and doubled quote', '"a,1","line\nbreak","say ""hi"""', ',', [['a,1', 'line\nbreak', 'say "hi"']]],
    ['crlf inside quotes kept', '"x\r\ny"', ',', [['x\r\ny']]],
    ['blank records dropped', '\n  \na\n\t \n\nb\n', ';', [['a'], ['b']]],
    ['quoted empty record kept', '""\na', ',', [[''], ['a']]],
    ['empty fields kept', ',,\nx', ',', [['', '', ''], ['x']]],
    ['quote later in a field kept', 'ab"c,d', ',', [['ab"c', 'd']]],
    ['text after a closing quote kept', '"ab"c,d', ',', [['abc', 'd']]],
    ['unclosed quote runs to the end', '"ab,c\nd', ',', [['ab,c\nd']]],
    ['byte-order mark dropped', '\uFEFFid;name', ';', [['id', 'name']]],
    ['tab delimited', 'a\tb,c', '\t', [['a', 'b,c']]],
  ] as const)('%s', (_, text, delimiter, records) => {
    expect(read_csv_records(text, delimiter)).toEqual(records);
  });
});

describe('save_csv_file', () => {
  it('offers a CSV save under the proposed name and writes the text as it is', async () => {
    invoke.mockImplementation(async (name: string) => (name === 'plugin:dialog|save' ? '/home/a/users.csv' : null));
    await expect(save_csv_file('users.csv', 'a,b')).resolves.toBe('/home/a/users.csv');
    expect(invoke).toHaveBeenCalledWith('plugin:dialog|save', {
      options: { filters: [{ name: 'CSV', extensions: ['csv'] }], defaultPath: 'users.csv' },
    });
    expect(invoke).toHaveBeenLastCalledWith('plugin:fs|write_text_file', { path: '/home/a/users.csv', contents: 'a,b' });
  });

  it('puts a byte-order mark in front only when asked', async () => {
    invoke.mockImplementation(async (name: string) => (name === 'plugin:dialog|save' ? '/home/a/p.csv' : null));
    await save_csv_file('p.csv', 'x', { byte_order_mark: true });
    expect(invoke).toHaveBeenLastCalledWith('plugin:fs|write_text_file', { path: '/home/a/p.csv', contents: '\uFEFFx' });
  });

  it('writes nothing when the dialog is cancelled', async () => {
    invoke.mockReset();
    invoke.mockImplementation(async () => null);
    await expect(save_csv_file('users.csv', 'a')).resolves.toBeNull();
    expect(invoke).toHaveBeenCalledTimes(1);
  });

  it('passes a failed write on', async () => {
    invoke.mockImplementation(async (name: string) => {
      if (name === 'plugin:dialog|save') return '/etc/x.csv';
      throw 'permission denied';
    });
    await expect(save_csv_file('x.csv', 'a')).rejects.toBe('permission denied');
  });
});

describe('choose_delimiter beside the reader', () => {
  it.each([
    ['a doubled quote, then a semicolon inside', '"Said ""yes""; then left",b', ','],
    ['a doubled quote, then a tab inside', '"x ""y""\tz",b', ','],
    ['a doubled quote, then a line break and a tab inside', '"x ""y""\n\tz";b', ';'],
    ['a quoted field after a semicolon', 'a;"b\tc"', ';'],
    ['a byte order mark before a quoted field', '\uFEFF"a;b",c', ','],
  ])('%s', (_, text, delimiter) => {
    expect(choose_delimiter(text)).toBe(delimiter);
    const records = read_csv_records(text, choose_delimiter(text));
    expect(records[0].length).toBe(2);
  });
});
