// adptool info: what an ADP file holds.
#pragma once

#include "run_jobs.hpp"

namespace adptool {

// The length field and the bytes present, the durations as mono and as
// stereo, the level of the mono decoding and the likely layout; as text or
// as one JSON object.
JobOutcome info_job(const Job& job, unsigned threads, bool json);

}  // namespace adptool
