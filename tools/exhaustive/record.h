// record.h -- the machine-readable record of one shard of a run, and what it
// says about the library file and the machine that ran it.
//
// A record is one JSON object:
//   format            "scalbf-exhaustive-record", format_version 1
//   plan              what the whole run checks, the same in every shard:
//                     verifier version, sweeps and their operand lists (bit
//                     patterns), rounding directions, stride, shard count,
//                     lines, calls; plan_fingerprint is its SHA-256
//   shard             index, and the calls [first, end) of the plan it ran
//   library           path, sha256 and ident ($Id$) of the loaded file
//   host              name, architecture, compiler, emulator (null if none)
//   threads, start, end (UTC, ISO 8601), seconds
//   passed, failed, first_mismatches (up to 20, as printed)
#ifndef SCALBF_EXHAUSTIVE_RECORD_H
#define SCALBF_EXHAUSTIVE_RECORD_H

#include <chrono>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

namespace scalbf_exhaustive {

inline constexpr std::string_view kRecordFormat = "scalbf-exhaustive-record";
inline constexpr int kRecordFormatVersion = 1;

// The SHA-256 of the plan's canonical text: equal plans, equal fingerprints.
std::string plan_fingerprint(const nlohmann::json& plan);

// The shared object (or program) that holds `address`, as the dynamic linker
// loaded it: its path, the SHA-256 of that file and the $Id$ string in it.
nlohmann::json library_identity(const void* address);

// The machine: host name, architecture, compiler, and the user-mode
// emulator that runs the program, if any.
nlohmann::json host_identity();

std::string utc_time(std::chrono::system_clock::time_point time);

// Writes text to path through a temporary file in the same folder and a
// rename, so that path holds either the whole text or what it held before.
// Returns an empty string, or what went wrong.
std::string write_atomically(const std::string& path, const std::string& text);

// scalbf-exhaustive merge RECORD...; returns the exit status.
int run_merge(std::span<char* const> paths);

}  // namespace scalbf_exhaustive

#endif  // SCALBF_EXHAUSTIVE_RECORD_H
