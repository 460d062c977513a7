// The encoder's code choice without trying all sixteen codes. It gives the
// same code as best_code_exhaustive for every sample and state:
//
// - Only one sign can win. When the sample is at or above the predictor,
//   every negative code reconstructs at or below the predictor and so is no
//   closer than code 0, which is lower; below the predictor, every positive
//   code is no closer than code 0, and code 8 only ties it. So the search is
//   over the eight magnitudes of the sample's side, and magnitude 0 is code 0.
// - On that side the reconstructed distance from the predictor is
//   min(difference[m], room), where room is the distance to the clamping
//   limit; it never decreases with m, so the error falls and then rises.
//   The best magnitude is either the highest one whose difference does not
//   pass the target (taken at its lowest equal magnitude, as ties keep the
//   lower code) or the next one up, which wins only when strictly closer.
#pragma once

#include <climits>
#include <cstdint>

#include "adp/reconstruct.hpp"

namespace adp {

struct SearchResult {
  unsigned code;
  EncoderState next;
};

inline SearchResult search_code(std::int32_t sample, const EncoderState& state) {
  const StepRow& row = step_rows[state.step_index];
  const std::int32_t offset = sample - state.predictor;
  const bool negative = offset < 0;
  const std::int32_t target = negative ? -offset : offset;
  const std::int32_t room =
      negative ? state.predictor - sample_min : sample_max - state.predictor;

  const auto& d = row.difference;
  const int below = (d[1] <= target) + (d[2] <= target) + (d[3] <= target) + (d[4] <= target) +
                    (d[5] <= target) + (d[6] <= target) + (d[7] <= target);
  const std::int32_t error_below = target - d[below];
  const std::int32_t reach_above = below < 7 ? std::min(d[below < 7 ? below + 1 : 7], room) : 0;
  const std::int32_t error_above = below < 7 ? reach_above - target : INT32_MAX;

  const bool take_above = error_above < error_below;
  const unsigned magnitude = take_above ? static_cast<unsigned>(below + 1) : row.first_equal[below];
  const std::int32_t moved = take_above ? reach_above : d[below];
  const unsigned code = magnitude | ((negative && magnitude != 0) ? 8u : 0u);
  return {code, {negative ? state.predictor - moved : state.predictor + moved,
                 row.next_index[magnitude]}};
}

}  // namespace adp
