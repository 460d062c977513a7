// The nearest code, branch-free and from the table, against the exhaustive
// choice, over every step index and every sample at predictors near both
// clamping limits and away from them.
#include <gtest/gtest.h>

#include "nearest_code.hpp"
#include "encode_reference.hpp"

namespace {

// Near a limit the clamp can bring several codes to the same value, so these predictors also check
// that ties are settled as the exhaustive choice settles them.
constexpr std::int32_t predictors[] = {-32768, -32767, -32760, -30000, -16384, -1000, -1,   0,
                                       1,      999,    16383,  30000,  32760,  32766, 32767};

// FAIL returns from the test, so the first mismatch ends all three loops with one message naming
// the state and sample.
TEST(NearestCode, BothFormsEqualTheExhaustiveChoiceEverywhere) {
  const adp::NearestCodeTables& tables = adp::nearest_code_tables;
  for (std::int32_t step_index = 0; step_index <= adp::max_step_index; ++step_index) {
    for (std::int32_t predictor : predictors) {
      const adp::CodecState state{predictor, step_index};
      for (std::int32_t sample = adp::sample_min; sample <= adp::sample_max; ++sample) {
        const std::uint8_t expected = adp::best_code_exhaustive(sample, state);
        const adp::NearestCode found = adp::nearest_code(sample, state);
        // Built afresh for each sample, because table_nearest_code moves it on to the state after
        // the chosen code; converted back, it must equal found.next.
        adp::TableState table_state = adp::to_table_state(state, tables);
        const unsigned table_code = adp::table_nearest_code(sample, table_state, tables);
        if (found.code != expected || table_code != expected ||
            !(adp::to_codec_state(table_state, tables) == found.next)) {
          FAIL() << "step index " << step_index << ", predictor " << predictor << ", sample " << sample << ": codes "
                 << found.code << " and " << table_code << ", expected " << int(expected);
        }
        // The state after the code, worked out by the rule from the old predictor and the old step
        // index. The table's state already matched found.next above, so this one comparison covers
        // both forms.
        const adp::CodecState next{adp::adpcm_ima_expand_nibble(static_cast<std::int8_t>(expected),
                                                                static_cast<std::int16_t>(step_index), predictor),
                                   adp::next_step_index(step_index, expected)};
        if (!(found.next == next)) {
          FAIL() << "state after code " << int(expected) << " at step index " << step_index << ", predictor "
                 << predictor << ", sample " << sample;
        }
      }
    }
  }
}

// Tries all 16 codes from each state, whether or not an encoder would choose them there.
TEST(DecodeStep, FollowsTheReconstructionRule) {
  for (std::int32_t step_index = 0; step_index <= adp::max_step_index; ++step_index) {
    for (std::int32_t predictor : predictors) {
      for (std::uint8_t code = 0; code < 16; ++code) {
        const adp::CodecState next = adp::decode_step({predictor, step_index}, code);
        // The expansion uses the step index from before the code; the index that the code leads to
        // counts only from the next one.
        ASSERT_EQ(next.predictor, adp::adpcm_ima_expand_nibble(static_cast<std::int8_t>(code),
                                                               static_cast<std::int16_t>(step_index), predictor));
        ASSERT_EQ(next.step_index, adp::next_step_index(step_index, code));
      }
    }
  }
}

}  // namespace
