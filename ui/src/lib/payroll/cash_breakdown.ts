// How a cash payout splits into Egyptian notes and coins, largest first; a
// rest below the smallest coin is not listed.
export const cash_denominations = [20000, 10000, 5000, 2000, 1000, 500, 100, 50, 25, 10, 5] as const;

export type CashPiece = { cents: number; count: number };

export function cash_breakdown(cents: number): CashPiece[] {
  let rest = Math.max(0, Math.round(Number.isFinite(cents) ? cents : 0));
  const pieces: CashPiece[] = [];
  for (const denomination of cash_denominations) {
    const count = Math.floor(rest / denomination);
    if (count > 0) {
      pieces.push({ cents: denomination, count });
      rest -= count * denomination;
    }
  }
  return pieces;
}
