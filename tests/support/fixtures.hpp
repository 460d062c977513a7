// What the tests build their inputs and expectations from, independently of
// the code under test where they can: the programs' fixed texts, PCM and ADP
// bytes assembled byte by byte, and the reconstruction rule applied one code
// at a time.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "reconstruct.hpp"

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

inline constexpr char wavsquash_banner[] =
    "-------------------\nKestrun VEV Azodore 1.0\n-------------------\n"
    " by Quillfen for the Tarnwell project\n  based on Brannoch's code.\n\n";
inline constexpr char chanmerge_banner[] = "\nKESTRUN STEREO ADP->MONO ADP by Quillfen\n";

// Samples as they lie in a WAV file after its header: little-endian.
Bytes pcm_bytes(std::span<const std::int16_t> samples);

// An ADP file: the length field `stated`, least significant byte first,
// twelve zero bytes, then the data block.
Bytes adp_file(const Bytes& data, std::uint32_t stated);
Bytes adp_file(const Bytes& data);

// The data block by definition: the exhaustive encoder's codes, packed.
Bytes reference_block(std::span<const std::int16_t> samples);

// One decoder step by the rule: the state after `code`.
adp::CodecState rule_step(adp::CodecState state, unsigned code);

// A block decoded one code after the other from predictor 0 and step index
// 0: the starting predictor, then the predictor after each code. Stereo
// frames interleave the high nibble's channel and the low nibble's.
std::vector<std::int16_t> decode_mono_by_rule(const Bytes& block);
std::vector<std::int16_t> decode_stereo_by_rule(const Bytes& block);

// The first code of a block for which a lower code leads, by the rule, from
// the same state to the same next state, as "code N (c at predictor p, step
// index i; lower l does the same)"; empty where there is none. Every encoder
// keeps the lowest such code.
std::string first_redundant_code(const Bytes& block, bool stereo);

// Whether a file name is one the programs give a file while they write it.
bool is_temporary_name(const std::string& name);

}  // namespace testing_support
