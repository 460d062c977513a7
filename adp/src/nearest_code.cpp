#include "nearest_code.hpp"

namespace adp {
namespace {

// Without clamping, magnitude m is strictly closer than m - 1 exactly when
// 2 * target > difference[m - 1] + difference[m]; these bounds never
// decrease with m. The best magnitude is the lowest one sharing the
// difference of the last m that passes.
int passed_bounds(const StepRow& row, std::int32_t target) {
  int passed = 0;
  for (int m = 1; m < 8; ++m) passed += 2 * target > row.difference[m - 1] + row.difference[m];
  return passed;
}

}  // namespace

NearestCodeTables::NearestCodeTables() : rows{} {
  std::array<std::size_t, 89> first_entry{};
  for (int index = 0; index <= max_step_index; ++index) {
    const StepRow& rule = step_rows[index];
    TableRow& row = rows[index];
    for (int code = 0; code < 16; ++code) {
      row.move[code] = signed_move(index, static_cast<unsigned>(code));
      row.next_row[code] = static_cast<std::uint16_t>(rule.next_index[code & 7] * sizeof(TableRow));
    }
    first_entry[index] = codes.size();
    std::int32_t target = 0;
    for (;; ++target) {
      const int passed = passed_bounds(rule, target);
      const std::uint8_t magnitude = rule.first_equal[passed];
      codes.push_back(magnitude == 0 ? 0 : magnitude | 8);
      if (passed == 7) break;  // and so for every larger target
    }
    row.last_target = target;
    const std::int32_t reach = rule.difference[7];
    row.safe_low = static_cast<std::uint32_t>(sample_min + reach);
    row.safe_span = static_cast<std::uint32_t>((sample_max - reach) - (sample_min + reach));
  }
  // Only now that the vector has stopped growing can the rows point into it.
  for (int index = 0; index <= max_step_index; ++index) rows[index].codes = &codes[first_entry[index]];
}

const NearestCodeTables nearest_code_tables;

}  // namespace adp
