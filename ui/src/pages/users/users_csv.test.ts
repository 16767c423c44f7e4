import { describe, expect, it } from 'vitest';
import { parse_privilege_text, parse_users_csv, users_to_csv } from './users_csv';

const employee = (fields: Record<string, unknown>) => ({
  uid: 1,
  user_id: '1',
  name: 'A',
  privilege: 0,
  card: 0,
  group_id: '',
  email: '',
  phone: '',
  department: '',
  title: '',
  hire_date: null,
  notes: '',
  password: 'secret',
  ...fields,
});

describe('users_to_csv', () => {
  it('writes the eleven columns, every field quoted, texts guarded, no line feed after the last line', () => {
    const text = users_to_csv([
      employee({ user_id: '101', name: 'Amal, "the cook"', privilege: 14, card: 7, group_id: '1', hire_date: '2024-02-01', notes: 'line\nbreak' }),
      employee({ user_id: '102', name: '=HYPERLINK("x")', phone: '+20 100', privilege: -1 }),
    ]);
    expect(text).toBe(
      '"user_id","name","privilege","card","group_id","email","phone","department","title","hire_date","notes"\n' +
        '"101","Amal, ""the cook""","14","7","1","","","","","2024-02-01","line\nbreak"\n' +
        `"102","'=HYPERLINK(""x"")","-1","0","","","'+20 100","","","",""`,
    );
    expect(text).not.toContain('secret');
  });

  it('is the header line alone for no employees', () => {
    expect(users_to_csv([])).toBe('"user_id","name","privilege","card","group_id","email","phone","department","title","hire_date","notes"');
  });
});

describe('parse_privilege_text', () => {
  it.each([
    ['', 0],
    ['  ', 0],
    ['14', 14],
    [' 6 ', 6],
    ['Admin', 14],
    ['ADMINISTRATOR', 14],
    ['Manager', 0],
    ['user', 0],
  ])('reads %j as %d', (text, privilege) => {
    expect(parse_privilege_text(text)).toBe(privilege);
  });
});

describe('parse_users_csv', () => {
  it('reads back an export field for field', () => {
    const rows = [
      employee({ user_id: '1', name: 'Nasser, Amal', notes: 'first\nsecond', title: 'Chef "Big"', hire_date: '2024-01-02', card: 12, privilege: 14 }),
      employee({ user_id: '2', name: '=1+1', phone: '+20 100', department: "'=x", email: '@home', group_id: '-3' }),
    ];
    const { users, errors } = parse_users_csv(users_to_csv(rows));
    expect(errors).toEqual([]);
    const fields = ['user_id', 'name', 'privilege', 'card', 'group_id', 'email', 'phone', 'department', 'title', 'hire_date', 'notes'] as const;
    expect(users.map((user) => fields.map((field) => user[field]))).toEqual(
      rows.map((row) => fields.map((field) => (row as Record<string, unknown>)[field])),
    );
  });

  it('takes a semicolon file with ID, Employee and Role headers', () => {
    const { users, errors } = parse_users_csv('ID;Employee;Role\n7;Salma;Admin\n8;"Omar; Jr";Manager\n');
    expect(errors).toEqual([]);
    expect(users.map(({ user_id, name, privilege }) => [user_id, name, privilege])).toEqual([
      ['7', 'Salma', 14],
      ['8', 'Omar; Jr', 0],
    ]);
  });

  it('chooses the delimiter outside quotes, keeps quoted line breaks, reads CRLF, drops blank records', () => {
    const text = 'user_id,name,notes\r\n\r\n"1","A;B","x\ty\r\nz"\r\n   \r\n2,"say ""hi""",\r\n';
    const { users, errors } = parse_users_csv(text);
    expect(errors).toEqual([]);
    expect(users.map(({ user_id, name, notes }) => [user_id, name, notes])).toEqual([
      ['1', 'A;B', 'x\ty\r\nz'],
      ['2', 'say "hi"', ''],
    ]);
  });

  it('lets a later duplicate header win and ignores unknown headers', () => {
    const { users } = parse_users_csv('id,name,colour,user_id\n1,Amal,red,99\n');
    expect(users[0]).toMatchObject({ user_id: '99', name: 'Amal' });
  });

  it('trims fields and fills absent ones', () => {
    const { users } = parse_users_csv('user_id,name,hire_date\n 5 ,  Hana  ,\n');
    expect(users).toEqual([
      {
        user_id: '5',
        name: 'Hana',
        privilege: 0,
        card: 0,
        password: '',
        group_id: '',
        email: '',
        phone: '',
        department: '',
        title: '',
        hire_date: null,
        notes: '',
      },
    ]);
  });

  it.each([
    ['header only', 'user_id,name\n', ['No data rows found']],
    ['nothing', '\n \n', ['No data rows found']],
    ['missing name on the second data row', 'user_id,name\n1,A\n2,\n,C\n', ['Row 3: missing user_id or name', 'Row 4: missing user_id or name']],
    ['a short record', 'user_id,name,card\n1\n', ['Row 2: missing user_id or name']],
  ])('%s', (_, text, errors) => {
    expect(parse_users_csv(text).errors).toEqual(errors);
  });

  it.each([
    ['12a', null],
    ['1.5', null],
    ['-3', null],
    ['4294967296', null],
    ['4294967295', 4294967295],
    ['', 0],
    ['0042', 42],
  ])('card %j', (card, value) => {
    const { users, errors } = parse_users_csv(`user_id,name,card\n1,A,${card}\n`);
    if (value === null) {
      expect(users).toEqual([]);
      expect(errors).toEqual(['Row 2: card must be a whole number']);
    } else {
      expect(users[0].card).toBe(value);
    }
  });
});

describe('hire dates read from a file', () => {
  it.each([
    ['2025-06-10', '2025-06-10'],
    ['2025-6-10', '2025-06-10'],
    ['2025-06-10 00:00:00', '2025-06-10'],
    ['2025-06-10T08:00:00', '2025-06-10'],
    ['', null],
  ])('stores %j as %j', (cell, stored) => {
    const { users, errors } = parse_users_csv(`user_id,name,hire_date\n1,A,${cell}\n`);
    expect(errors).toEqual([]);
    expect(users[0].hire_date).toBe(stored);
  });

  it('reads a row whose hire date does not read with its other fields, and names the hire date as a warning', () => {
    const { users, errors, warnings } = parse_users_csv(
      'user_id,name,start_date,department\n1,A,10/06/2025,Kitchen\n2,B,2025-02-30,Bar\n3,C,2025-02-28,Hall\n4,D,,Yard\n',
    );
    expect(errors).toEqual([]);
    expect(users.map((user) => [user.user_id, user.department, user.hire_date, user.keeps_hire_date])).toEqual([
      ['1', 'Kitchen', null, true],
      ['2', 'Bar', null, true],
      ['3', 'Hall', '2025-02-28', undefined],
      // An empty cell is no hire date: it clears a stored one.
      ['4', 'Yard', null, undefined],
    ]);
    expect(warnings).toEqual([
      'Row 2: hire date \u201c10/06/2025\u201d is not a date \u2014 the row is imported without it; an existing employee keeps its stored hire date',
      'Row 3: hire date \u201c2025-02-30\u201d is not a date \u2014 the row is imported without it; an existing employee keeps its stored hire date',
    ]);
  });

  it('a row skipped for another reason is not warned about its hire date too', () => {
    const { users, errors, warnings } = parse_users_csv('user_id,name,card,hire_date\n1,A,12a,June 2025\n');
    expect(users).toEqual([]);
    expect(errors).toEqual(['Row 2: card must be a whole number']);
    expect(warnings).toEqual([]);
  });
});

describe('an export read back through the reader', () => {
  // Hostile texts for the free-text columns; none begins or ends with white
  // space, since every field read is trimmed.
  const hostile = [
    'Said "yes"; then left',
    '"quoted" all through "',
    'a;b,c\td',
    'first\nsecond\r\nthird',
    '=SUM(A1:A9)',
    '+20 100 555',
    '-3',
    '@home',
    "'=already guarded",
    'أمل ناصر',
    'شيف "المطبخ"; ليلي',
    '🍞 baker 👩‍🍳',
    '""',
    '"',
    ';',
    '',
  ];
  const text_columns = ['name', 'group_id', 'email', 'phone', 'department', 'title', 'notes'] as const;
  const fields = ['user_id', 'name', 'privilege', 'card', 'group_id', 'email', 'phone', 'department', 'title', 'hire_date', 'notes'] as const;
  const rows = hostile.map((_, index) =>
    employee({
      uid: index + 1,
      user_id: String(100 + index),
      privilege: index % 2 === 0 ? 0 : 14,
      card: index * 1000,
      hire_date: index % 3 === 0 ? null : `2024-0${(index % 9) + 1}-15`,
      ...Object.fromEntries(
        text_columns.map((column, shift) => {
          const value = hostile[(index + shift) % hostile.length];
          return [column, column === 'name' && value === '' ? 'Nameless' : value];
        }),
      ),
    }),
  );

  it('gives back every field of every employee', () => {
    const { users, errors } = parse_users_csv(users_to_csv(rows));
    expect(errors).toEqual([]);
    expect(users.map((user) => fields.map((field) => user[field]))).toEqual(
      rows.map((row) => fields.map((field) => (row as Record<string, unknown>)[field])),
    );
  });

  // Earlier versions stored the hire date as typed, and the export writes it
  // as stored: such an employee is read back whole but for the hire date,
  // which is named and left as it is.
  it('gives back every other field of an employee whose stored hire date does not read', () => {
    const typed = [
      employee({ uid: 1, user_id: '201', name: 'Rami, "Typed"', department: 'Kitchen', card: 55, privilege: 14, hire_date: '10/06/2025', notes: 'a\nb' }),
      employee({ uid: 2, user_id: '202', name: 'أمل', title: 'شيف', hire_date: 'June 2025' }),
      employee({ uid: 3, user_id: '203', name: 'Hana', hire_date: '2025-06-10' }),
    ];
    const { users, errors, warnings } = parse_users_csv(users_to_csv(typed));
    expect(errors).toEqual([]);
    const others = fields.filter((field) => field !== 'hire_date');
    expect(users.map((user) => others.map((field) => user[field]))).toEqual(
      typed.map((row) => others.map((field) => (row as Record<string, unknown>)[field])),
    );
    expect(users.map((user) => [user.hire_date, user.keeps_hire_date])).toEqual([
      [null, true],
      [null, true],
      ['2025-06-10', undefined],
    ]);
    expect(warnings).toEqual([
      'Row 2: hire date \u201c10/06/2025\u201d is not a date \u2014 the row is imported without it; an existing employee keeps its stored hire date',
      'Row 3: hire date \u201cJune 2025\u201d is not a date \u2014 the row is imported without it; an existing employee keeps its stored hire date',
    ]);
  });

  it.each(hostile.filter((value) => value !== ''))('reads back a file whose every text is %j', (value) => {
    const row = employee({ user_id: '7', ...Object.fromEntries(text_columns.map((column) => [column, value])) });
    const { users, errors } = parse_users_csv(users_to_csv([row]));
    expect(errors).toEqual([]);
    expect(users.map((user) => fields.map((field) => user[field]))).toEqual([fields.map((field) => (row as Record<string, unknown>)[field])]);
  });
});
