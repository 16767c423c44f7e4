import { afterEach, describe, expect, it } from 'vitest';
import { issue_text } from '.';
import { set_language } from '../i18n';

afterEach(() => set_language('en'));

// The engine's sentences, byte for byte as it writes them.
const missing_rate = 'Amal Nasser (7): no usable pay rate from 2025-01-01';
const lateness = 'Automatic lateness deduction for Amal Nasser was limited by available net pay';
const standalone =
  'Standalone deduction for Amal Nasser exceeds their available pay by 12.50 \u2014 the remainder stays pending for a later payroll';
const loan =
  'Loan repayment for Amal Nasser exceeds their available pay or the maximum-loan-deduction policy (50% of net) by 100.00 \u2014 the remainder stays due for a later payroll';
const negative = 'Deductions for Amal Nasser exceed their gross pay by 3.05 \u2014 reduce the deduction or pay it in parts';
const not_in_run = "Adjustment 'Fuel allowance': user not included in this run";
const incomplete = 'Amal Nasser (7): punch without its pair at 2025-03-05 08:00, 2025-03-10 21:30 \u2014 no hours counted for those punches';
const awaiting = 'Amal Nasser (7): session awaiting review on 2025-03-03, 2025-03-04 \u2014 no hours counted until it is approved in Timesheets';
const hired = "Amal Nasser (7): paid from the hire date 2025-06-10 \u2014 the run's days before it are not paid";
const paid_before_hire =
  "Amal Nasser (7): paid from 2025-06-05, before the hire date 2025-06-10, by the pay record of that date \u2014 the run's days before it are not paid";
const unreadable_hire = 'Amal Nasser (7): the hire date "10/06/2025" does not read as a date \u2014 paid as if none were set';
const new_punches = 'Amal Nasser (7): new punches on 2026-03-04, 2026-03-05 \u2014 not counted until those days are recalculated';
const shift_changed =
  "Amal Nasser (7): a shift's hours or break changed for 2026-03-03 \u2014 paid as last calculated until those days are recalculated";
const punch_moved = 'Amal Nasser (7): a punch moved or removed on 2026-03-06 \u2014 paid as last calculated until those days are recalculated';
// A typed name inside an Arabic sentence, set apart by directional isolates.
const apart = (text: string) => `\u2068${text}\u2069`;

describe('issue_text', () => {
  it.each([lateness, standalone, loan, negative, not_in_run])('reads %j in English as the engine wrote it', (message) => {
    expect(issue_text(message)).toBe(message);
  });

  it('shows the date as the other dates on screen', () => {
    expect(issue_text(missing_rate)).toBe('Amal Nasser (7): no usable pay rate from 01/01/2025');
    expect(issue_text(incomplete)).toBe('Amal Nasser (7): a punch without its pair at 05/03/2025 8:00 AM, 10/03/2025 9:30 PM \u2014 no hours counted for those punches');
    expect(issue_text(awaiting)).toBe('Amal Nasser (7): a session awaiting review on 03/03/2025, 04/03/2025 \u2014 no hours counted until it is approved in Timesheets');
    expect(issue_text(hired)).toBe("Amal Nasser (7): paid from the hire date 10/06/2025 \u2014 the run's days before it are not paid");
    expect(issue_text(paid_before_hire)).toBe(
      "Amal Nasser (7): paid from 05/06/2025, before the hire date 10/06/2025, by the pay record of that date \u2014 the run's days before it are not paid",
    );
    expect(issue_text(unreadable_hire)).toBe('Amal Nasser (7): the hire date \u201c10/06/2025\u201d does not read as a date \u2014 paid as if none were set');
    expect(issue_text(new_punches)).toBe('Amal Nasser (7): new punches on 04/03/2026, 05/03/2026 \u2014 not counted until those days are recalculated');
    expect(issue_text(shift_changed)).toBe("Amal Nasser (7): a shift's hours or break changed for 03/03/2026 \u2014 paid as last calculated until those days are recalculated");
    expect(issue_text(punch_moved)).toBe('Amal Nasser (7): a punch moved or removed on 06/03/2026 \u2014 paid as last calculated until those days are recalculated');
  });

  it.each([
    [missing_rate, `${apart('Amal Nasser')} (7): لا يوجد أجر صالح للاحتساب اعتبارًا من 01/01/2025`],
    [lateness, `اقتصر خصم التأخير التلقائي لـ ${apart('Amal Nasser')} على ما يتيحه صافي الأجر`],
    [standalone, `الخصم المنفصل لـ ${apart('Amal Nasser')} يزيد على أجره المتاح بمبلغ 12.50 — يبقى الباقي معلّقًا لكشف رواتب لاحق`],
    [loan, `قسط القرض لـ ${apart('Amal Nasser')} يزيد على أجره المتاح أو على حد خصم القروض (50% من الصافي) بمبلغ 100.00 — يبقى الباقي مستحقًا في كشف رواتب لاحق`],
    [negative, `خصومات ${apart('Amal Nasser')} تزيد على إجمالي أجره بمبلغ 3.05 — خفّض الخصم أو اقسمه على دفعات`],
    [not_in_run, `التعديل '${apart('Fuel allowance')}': الموظف غير مشمول في هذا التشغيل`],
    [incomplete, `${apart('Amal Nasser')} (7): بصمة بلا بصمة مقابلة في 05/03/2025 8:00 ص، 10/03/2025 9:30 م — لم تُحتسب ساعات لهذه البصمات`],
    [awaiting, `${apart('Amal Nasser')} (7): جلسة بانتظار المراجعة في 03/03/2025، 04/03/2025 — لا تُحتسب ساعاتها حتى تُعتمد في سجلات الساعات`],
    [hired, `${apart('Amal Nasser')} (7): يُحتسب الأجر من تاريخ التعيين 10/06/2025 — أيام هذا التشغيل التي تسبقه بلا أجر`],
    [
      paid_before_hire,
      `${apart('Amal Nasser')} (7): يُحتسب الأجر من 05/06/2025، أي قبل تاريخ التعيين 10/06/2025، بموجب سجل الأجر الذي يبدأ في ذلك اليوم — أيام هذا التشغيل التي تسبقه بلا أجر`,
    ],
    [new_punches, `${apart('Amal Nasser')} (7): بصمات جديدة في 04/03/2026، 05/03/2026 — لا تُحتسب حتى يُعاد احتساب هذه الأيام`],
    [shift_changed, `${apart('Amal Nasser')} (7): تغيّرت ساعات الوردية أو استراحتها في 03/03/2026 — يُدفع الأجر كما احتُسب آخر مرة حتى يُعاد احتساب هذه الأيام`],
    [punch_moved, `${apart('Amal Nasser')} (7): نُقلت بصمة أو حُذفت في 06/03/2026 — يُدفع الأجر كما احتُسب آخر مرة حتى يُعاد احتساب هذه الأيام`],
    [unreadable_hire, `${apart('Amal Nasser')} (7): تاريخ التعيين «${apart('10/06/2025')}» ليس تاريخًا صالحًا — يُحتسب الأجر كأن تاريخ التعيين غير مُدخل`],
  ])('tells %j in Arabic', (message, text) => {
    set_language('ar');
    expect(issue_text(message)).toBe(text);
  });

  it('keeps a name that contains the sentence, or placeholder braces, whole', () => {
    set_language('ar');
    expect(issue_text('Deductions for Ali exceed their gross pay by 1.00 \u2014 x exceed their gross pay by 2.00 \u2014 reduce the deduction or pay it in parts')).toBe(
      `خصومات ${apart('Ali exceed their gross pay by 1.00 \u2014 x')} تزيد على إجمالي أجره بمبلغ 2.00 — خفّض الخصم أو اقسمه على دفعات`,
    );
    expect(issue_text('{amount} (7): no usable pay rate from 2025-01-01')).toBe(`${apart('{amount}')} (7): لا يوجد أجر صالح للاحتساب اعتبارًا من 01/01/2025`);
  });

  it.each([
    'Deductions for Amal exceed their gross pay by 3.5 \u2014 reduce the deduction or pay it in parts',
    'Amal (7): no usable pay rate from 1/1/2025',
    'Something the engine says that the interface does not know',
  ])('shows an unknown or near-miss sentence %j as written', (message) => {
    set_language('ar');
    expect(issue_text(message)).toBe(message);
  });
});
