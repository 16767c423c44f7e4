// The shop of the journey: two terminals and what they hold, with the faults
// a real month brings. Every date is computed from the month before the one
// the journey runs in, so the pages' own "last month" choices reach it; the
// steps read their expectations from here rather than repeating dates.
import { terminalFixture } from '../simulators.mjs';

export const addresses = { main: '127.0.0.2', small: '127.0.0.3' };
export const serials = { main: 'JRN-FRONT', small: 'JRN-BACK' };

const pad = (n) => String(n).padStart(2, '0');
export const isoDate = (date) => `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
const plusDays = (date, days) => new Date(date.getFullYear(), date.getMonth(), date.getDate() + days);

// Terminal numbers and names as typed on the terminals: Arabic and Latin,
// each within the terminal's 24-byte name field.
const mainStaff = [
  ['1001', 'سارة الحربي'],
  ['1002', 'Omar Haddad'],
  ['1003', 'ليلى منصور'],
  ['1004', 'Daniel Reyes'],
  ['1005', 'يوسف سالم'],
  ['1006', 'Grace Kim'],
  ['1007', 'مريم عادل'],
  ['1008', 'Tomás Ortega'],
];
const smallStaff = [
  ['2001', 'نور حسن'],
  ['2002', 'Peter Novak'],
  ['2003', 'فاطمة زيد'],
];

const person = (uid, user_id, name) => ({ uid, user_id, name, privilege: 0, password: '', group_id: '1', card: 0 });
const punch = (uid, user_id, day, time, kind) => ({ uid, user_id, timestamp: `${isoDate(day)} ${time}`, status: 1, punch: kind });
const IN = 0;
const OUT = 1;

// `today` decides the month: the whole calendar month before it.
export function buildShop(today = new Date(), lang = 'en') {
  const first = new Date(today.getFullYear(), today.getMonth() - 1, 1);
  const last = new Date(today.getFullYear(), today.getMonth(), 0);
  const days = [];
  for (let day = first; day <= last; day = plusDays(day, 1)) days.push(day);
  const workdays = days.filter((day) => day.getDay() >= 1 && day.getDay() <= 5);
  const mondays = days.filter((day) => day.getDay() === 1);

  const late = { user_id: '1002', date: isoDate(plusDays(mondays[1], 1)), time: '09:47:00', minutesAfterStart: 47 };
  const missingCheckOut = { user_id: '1003', date: isoDate(plusDays(mondays[1], 3)), in: '08:52:00' };
  const duplicate = { user_id: '1004', date: isoDate(mondays[2]), times: ['08:53:00', '08:53:40'] };
  const overnightDay = plusDays(mondays[2], 4);
  const overnight = { user_id: '1005', date: isoDate(overnightDay), in: '22:00:00', outDate: isoDate(plusDays(overnightDay, 1)), out: '06:00:00' };

  const mainPunches = [];
  mainStaff.forEach(([user_id], index) => {
    const uid = index + 1;
    for (const day of workdays) {
      const date = isoDate(day);
      if (user_id === overnight.user_id && date === overnight.date) {
        mainPunches.push(punch(uid, user_id, day, overnight.in, IN), { ...punch(uid, user_id, day, overnight.out, OUT), timestamp: `${overnight.outDate} ${overnight.out}` });
        continue;
      }
      if (user_id === late.user_id && date === late.date) mainPunches.push(punch(uid, user_id, day, late.time, IN));
      else if (user_id === duplicate.user_id && date === duplicate.date) for (const time of duplicate.times) mainPunches.push(punch(uid, user_id, day, time, IN));
      else if (user_id === missingCheckOut.user_id && date === missingCheckOut.date) mainPunches.push(punch(uid, user_id, day, missingCheckOut.in, IN));
      else mainPunches.push(punch(uid, user_id, day, `08:${50 + index}:00`, IN));
      if (!(user_id === missingCheckOut.user_id && date === missingCheckOut.date)) mainPunches.push(punch(uid, user_id, day, `17:0${index}:00`, OUT));
    }
  });

  // The back office's three, the last whole week of the month.
  const week = [0, 1, 2, 3, 4].map((n) => plusDays(mondays[3], n));
  const smallPunches = [];
  smallStaff.forEach(([user_id], index) => {
    for (const day of week) smallPunches.push(punch(index + 1, user_id, day, '09:00:00', IN), punch(index + 1, user_id, day, '17:00:00', OUT));
  });

  const terminals = {
    main: terminalFixture(serials.main, {
      options: { '~SerialNumber': serials.main, '~Platform': 'ZMM220_TFT', '~DeviceName': 'Front door', MAC: '00:17:61:00:00:21' },
      users: mainStaff.map(([user_id, name], index) => person(index + 1, user_id, name)),
      punches: mainPunches,
    }),
    small: terminalFixture(serials.small, {
      options: { '~SerialNumber': serials.small, '~Platform': 'ZMM220_TFT', '~DeviceName': 'Back office', MAC: '00:17:61:00:00:31' },
      users: smallStaff.map(([user_id, name], index) => person(index + 1, user_id, name)),
      punches: smallPunches,
    }),
  };

  return {
    month: { from: isoDate(first), to: isoDate(last), workdays: workdays.map(isoDate), mondays: mondays.map(isoDate) },
    terminals,
    staff: {
      main: mainStaff.map(([user_id, name]) => ({ user_id, name })),
      small: smallStaff.map(([user_id, name]) => ({ user_id, name })),
    },
    // The shop's policies as the owner sets them on the first day.
    settings: { openTime: '08:00', closeTime: '02:00', lateGrace: 10 },
    // The weekly shift every employee works, Monday to Friday (JavaScript
    // weekday numbers), added to the catalogue in the run's language; the
    // night shift is the catalogue's own.
    dayShift: { name: lang === 'ar' ? 'دوام النهار' : 'Day', start: '09:00', end: '17:00', weekdays: [1, 2, 3, 4, 5] },
    nightShift: { name: 'Night', start: '22:00', end: '06:00' },
    lateArrival: late,
    missingCheckOut,
    duplicate,
    overnight,
    // Two employees trade their day shifts on this date.
    swap: { date: isoDate(plusDays(mondays[3], 1)), user_ids: ['1006', '1008'] },
    // The employee whose own schedule and pay are set from the register.
    scheduled: { user_id: '1006', start: '09:00', minutes: 480 },
    pay: { user_id: '1006', monthly: '9000.00' },
    // Added in the program and pushed to the front door.
    newEmployee: { user_id: '1009', name: 'Hala Youssef' },
    // The register's CSV import.
    imported: [
      { user_id: '3001', name: 'Karim Mansour' },
      { user_id: '3002', name: 'رنا خليل' },
    ],
    punchCounts: { main: mainPunches.length, small: smallPunches.length },
  };
}
