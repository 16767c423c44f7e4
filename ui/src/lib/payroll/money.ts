// Money as the payroll screens show it and read it.

const formatters = new Map<string, Intl.NumberFormat | null>();

function formatter_for(currency: string): Intl.NumberFormat | null {
  if (!formatters.has(currency)) {
    let made: Intl.NumberFormat | null = null;
    try {
      // One form in both interface languages, with Latin digits, so amounts
      // line up with the numbers typed and the files written.
      made = new Intl.NumberFormat('en-GB-u-nu-latn', {
        style: 'currency',
        currency,
        minimumFractionDigits: 2,
        maximumFractionDigits: 2,
      });
    } catch {
      made = null;
    }
    formatters.set(currency, made);
  }
  return formatters.get(currency) ?? null;
}

export function format_money(cents: number, currency: string): string {
  const formatter = formatter_for(currency);
  if (formatter) return formatter.format(cents / 100);
  return `${(cents / 100).toFixed(2)} ${currency}`;
}

// Hundredths (cents) as a plain decimal text of the whole unit: 900000 gives
// "9000.00", -5 gives "-0.05". Worked on the digits, so no binary fraction
// rounds a large amount.
export function hundredths_text(hundredths: number): string {
  const digits = String(Math.abs(Math.round(hundredths))).padStart(3, '0');
  const sign = hundredths < 0 && digits !== '000' ? '-' : '';
  return `${sign}${digits.slice(0, -2)}.${digits.slice(-2)}`;
}

const decimal_text = /^([+-]?)(\d*)(?:\.(\d*))?$/;

// A typed decimal number in hundredths: cents for an amount, basis points for
// a percentage. Read from the digits, not through a binary fraction, so 1.005
// gives 101 (a float would see 1.00499…); halves go away from zero. Null when
// the text is not a plain decimal number (no exponent, no grouping) or too
// large to count exactly.
export function parse_decimal_text(text: string): number | null {
  const match = decimal_text.exec(text.trim());
  if (!match) return null;
  const [, sign, whole, fraction = ''] = match;
  if (whole === '' && fraction === '') return null;
  const hundredths = BigInt((whole || '0') + fraction.padEnd(2, '0').slice(0, 2));
  const rounded = fraction.length > 2 && fraction[2] >= '5' ? hundredths + 1n : hundredths;
  if (rounded > BigInt(Number.MAX_SAFE_INTEGER)) return null;
  const value = Number(rounded);
  return sign === '-' && value !== 0 ? -value : value;
}
