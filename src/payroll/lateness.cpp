/*
 * Prices one employee's late arrivals from the arguments alone and returns the detail rows, the
 * summed deduction line and the issues. compute_lateness picks the employee's incidents, puts them
 * in date order and has charge_of price each one by the pay record of its day. A waiver is looked
 * up next, and only then is the amount cut to the pay left. That balance runs through the loop, so
 * the order of the incidents decides which of them are charged in full.
 */
#include "payroll/lateness.hpp"

#include <algorithm>

#include "payroll/computation.hpp"
#include "payroll/pay_arithmetic.hpp"

namespace mt::payroll {
namespace {

// A salaried day evaluated with no expected minutes is still a day's work:
// wage mode divides the day's salary by this length, so 1 minute would bill
// a whole day per late minute. An hourly day of 1 minute already prices the
// billed minutes at the hourly rate.
constexpr std::int64_t kSalariedDayMinutes = 480;
// Upper bound of the configured block length. With the lower bound of 1 in charge_of, a setting of
// 0 acts as 1 and one of 600 as 240, so the block division never meets a zero.
constexpr std::int64_t kMaxIntervalMinutes = 240;

// The price of one incident before any waiver or cap.
struct Charge {
  std::int64_t blocks = 0;
  std::int64_t billed = 0;
  std::int64_t amount = 0;
  std::string basis;
};

Charge charge_of(const LatenessIncident& incident, const PayRecord& record, const Date& day,
                 const MonthlyShares& shares, const PayrollSettings& settings) {
  std::int64_t scheduled = incident.scheduled_minutes;
  if (scheduled < 1) scheduled = is_salaried(record) ? kSalariedDayMinutes : 1;
  // An hourly day of 480 minutes at 1500 cents is worth 480 × 1500 / 60 = 12000 cents. A negative
  // value becomes 0, which leaves percentage and wage mode nothing to charge.
  const std::int64_t day_value =
      std::max<std::int64_t>(0, is_salaried(record)
                                    ? shares.day_rate(record.monthly_salary_cents, day)
                                    : div_round_half_up(saturating_mul(scheduled, record.hourly_rate_cents), 60));
  const std::int64_t interval = std::clamp<std::int64_t>(settings.late_deduction_interval_minutes, 1,
                                                         kMaxIntervalMinutes);
  Charge charge;
  // Rounds up by the remainder, since adding interval - 1 first could overflow. 16 minutes late
  // with 15-minute blocks gives 1 + 1 = 2 blocks, billed as 30 minutes.
  charge.blocks = incident.late_minutes / interval + (incident.late_minutes % interval != 0 ? 1 : 0);
  charge.billed = saturating_mul(charge.blocks, interval);
  const std::string blocks_text = std::to_string(charge.blocks) + " started " + std::to_string(interval) +
                                  "-minute block(s) \u00d7 ";
  if (settings.late_deduction_mode == "fixed") {
    charge.amount = saturating_mul(charge.blocks, std::max<std::int64_t>(0, settings.late_deduction_fixed_cents));
    charge.basis = blocks_text + "fixed amount";
  } else if (settings.late_deduction_mode == "percentage") {
    // Each block is rounded before it is multiplied: 12100 cents at 50 bp is 60.5, so 61 a block
    // and 183 for three blocks.
    const std::int64_t per_block =
        div_round_half_up(saturating_mul(day_value, std::max<std::int64_t>(0, settings.late_deduction_rate_bp)), 10000);
    charge.amount = saturating_mul(charge.blocks, per_block);
    charge.basis = blocks_text + std::to_string(settings.late_deduction_rate_bp) + " bp of scheduled-day pay";
  } else {
    // Any other mode text lands here. Multiplying first means rounding once: 12000 × 30 billed
    // minutes / 480 = 750 cents.
    charge.amount = div_round_half_up(saturating_mul(day_value, charge.billed), scheduled);
    charge.basis = blocks_text + "wage value";
  }
  return charge;
}

// The result points into the caller's vector, and the first match wins. The uid here is the
// numeric one, while incidents are matched to the employee by the user_number text.
const LatenessOverride* override_of(const std::vector<LatenessOverride>& overrides, std::int64_t session_id,
                                    std::int64_t uid) {
  for (const auto& decision : overrides) {
    if (decision.session_id == session_id && decision.user_id == uid) return &decision;
  }
  return nullptr;
}

}  // namespace

LatenessCharges compute_lateness(const LatenessEmployee& employee, const std::vector<LatenessIncident>& incidents,
                                 const std::vector<LatenessOverride>& overrides, const PayrollSettings& settings) {
  LatenessCharges charges;
  if (settings.late_deduction_enabled != 1) return charges;

  std::vector<const LatenessIncident*> own;
  for (const auto& incident : incidents) {
    if (incident.user_id == employee.user_number && incident.late_minutes > 0) own.push_back(&incident);
  }
  // Incidents of the same day keep the order they came in, so equal input always spends the
  // available pay the same way.
  std::stable_sort(own.begin(), own.end(), [](const LatenessIncident* a, const LatenessIncident* b) {
    return a->work_date < b->work_date;
  });

  std::int64_t available = std::max<std::int64_t>(0, employee.net_so_far);
  std::int64_t charged_incidents = 0;
  for (const auto* incident : own) {
    const auto day = parse_iso_date(incident->work_date);
    if (!day) continue;
    const PayRecord* record = pay_record_on(employee.pay_records, *day);
    if (record == nullptr || !is_usable(*record)) continue;
    if (!is_salaried(*record) && settings.late_deduction_apply_hourly != 1) continue;

    Charge charge = charge_of(*incident, *record, *day, employee.shares, settings);
    if (charge.amount <= 0) continue;

    LateDeductionDetail row;
    row.session_id = incident->session_id;
    row.work_date = incident->work_date;
    row.observed_minutes = incident->late_minutes;
    row.chargeable_minutes = incident->late_minutes;
    row.billed_minutes = charge.billed;
    row.units = charge.blocks;
    row.uncapped_amount_cents = charge.amount;
    row.basis = std::move(charge.basis);

    // Checked before the cap, so a waived incident uses up no pay and raises no clamping issue.
    // Any other status, such as "restored", is charged as if there were no decision.
    const LatenessOverride* decision = override_of(overrides, incident->session_id, employee.uid);
    if (decision != nullptr && decision->status == "waived") {
      row.status = "waived";
      row.waiver_reason = decision->reason;
      row.amount_cents = 0;
      charges.rows.push_back(std::move(row));
      continue;
    }

    // With 500 available and charges of 300, 400 and 100, the first is taken whole, the second is
    // cut to 200 with an issue, and the third gives an issue but no row.
    if (available < charge.amount) {
      charges.issues.push_back(PayrollIssue{std::string(kIssueDeductionClamped), employee.uid,
                                            "Automatic lateness deduction for " + employee.name +
                                                " was limited by available net pay"});
    }
    // Nothing left to take: no row, and so nothing to waive later.
    if (available == 0) continue;
    row.status = "applied";
    row.amount_cents = std::min(charge.amount, available);
    available -= row.amount_cents;
    charges.total_cents = saturating_add(charges.total_cents, row.amount_cents);
    ++charged_incidents;
    charges.rows.push_back(std::move(row));
  }

  // The total is the sum of the applied rows, and the count leaves waived ones out.
  if (charges.total_cents > 0) {
    charges.line = new_payroll_line(std::nullopt, std::string(kLineLateArrival), "deduction", charges.total_cents,
                                    std::to_string(charged_incidents) + " incident(s)");
  }
  return charges;
}

}  // namespace mt::payroll
