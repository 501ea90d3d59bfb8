// record.h -- the machine-readable record of one shard of a run: written
// when the shard ends, read back by merge.  Its format in one place, both
// ways.
//
// A record is one JSON object:
//   format            "scalbf-exhaustive-record", format_version 3
//   plan              what the whole run checks, the same in every shard
//                     (plan.h: plan_json); plan_fingerprint is its SHA-256
//   shard             index, and the calls [first, end) of the plan it ran
//   library           path, sha256 and ident ($Id$) of the file under test
//   verifier          path, sha256 and version of the verifier's program
//   c_library, loader path and sha256 of the loaded files (with the C
//                     library's version)
//   emulator          path, sha256 and version of the user-mode emulator
//                     that runs the program, or null
//   host              name, architecture, compiler
//   threads, start, end (UTC, ISO 8601), seconds
//   passed, failed, first_mismatches (up to 20, as printed; fewer than 20
//                     are every mismatch counted)
//   unchecked         the shard's calls that were not made, those of the
//                     call sweep where the routine's calls cannot be seen;
//                     with unchecked_why, which says why, where there are any
//   submission        the Slurm job array that ran the shard, for a run
//                     submitted with scripts/slurm/submit.sh; absent otherwise
// Records of format version 1 have no verifier, c_library and loader, and
// name the emulator's path as host.emulator; records of format versions 1
// and 2 have no unchecked calls (a run whose call sweep could not be seen
// left it out of its plan).  merge reads all three.
#ifndef SCALBF_EXHAUSTIVE_RECORD_H
#define SCALBF_EXHAUSTIVE_RECORD_H

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "plan.h"

namespace scalbf_exhaustive {

inline constexpr std::string_view kRecordFormat = "scalbf-exhaustive-record";
inline constexpr int kRecordFormatVersion = 3;

// What ran: the files whose bytes decide the outcome of a call, and where.
// Its moves are nlohmann::json's, which do not throw; the check cannot tell.
struct RunIdentity {  // NOLINT(bugprone-exception-escape)
  nlohmann::json library, verifier, c_library, loader, emulator, host;
};

// The files of this process: the library that holds `routine` (or, where
// given, `library`: library_file_json's), this program, the C library, the
// loader and the emulator running it, if any.
RunIdentity identify_run(const void* routine, const nlohmann::json& library = nullptr);

// A library file as a record names it: the file that `opened` names (such
// as /proc/self/fd/N, a file opened once), read for its SHA-256 and its
// ident, under the path `shown`.
nlohmann::json library_file_json(const std::string& opened, const std::string& shown);

// What a shard found.
struct ShardResult {
  std::uint64_t index = 0, first = 0, end = 0;
  unsigned threads = 0;
  std::chrono::system_clock::time_point start{}, end_time{};
  double seconds = 0;
  std::uint64_t passed = 0, failed = 0, unchecked = 0;
  std::string unchecked_why{};  // why calls were not made, where any were not
  std::vector<std::string> first_mismatches{};
  std::string submission{};  // empty: none
};

std::string record_text(const Plan& plan, const RunIdentity& identity, const ShardResult& result);

// The totals as a run's and a merge's last line ends: "N passed, N failed",
// and ", N unchecked" where calls were not made.
std::string totals_line(std::uint64_t passed, std::uint64_t failed, std::uint64_t unchecked);

// A record read back, its numbers checked against its own plan.
struct Record {
  std::string path;
  int format_version = 0;
  nlohmann::json plan{};  // as recorded
  std::string plan_fingerprint{};
  std::uint64_t index = 0, first = 0, end = 0, passed = 0, failed = 0, unchecked = 0;
  std::string unchecked_why{};
  nlohmann::json library{};
  // What must be the same in every record of a run, by name: the library
  // file, the verifier, the C library, the loader, the emulator (null
  // where none); in records of format version 1, the library and the
  // emulator's path alone; then the submission (null where none).
  std::vector<std::pair<std::string, nlohmann::json>> bindings{};
  std::vector<std::string> first_mismatches{};
  std::optional<std::string> submission{};  // the Slurm array that ran it, if any
};

// A file that is not a record, or a record whose numbers do not follow from
// its plan: what() says which.
struct MalformedRecord : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads a record and checks it against itself: the plan's lists, stride
// and shard count give its lines and calls, the shard's index its calls,
// and the counts (passed, failed and unchecked) add up to them.  Throws
// MalformedRecord.
Record read_record(const std::string& path);

// Whether a file name is the verifier's temporary record file: ".NAME.XXXXXX".
bool is_temporary_record_name(std::string_view file_name);

// Why no record may be written at path, or "": a record replaces a regular
// file or takes a name that is free, in a folder where this process may
// create files and replace that one, under a name the file system takes
// with room for the temporary file's.  Devices, FIFOs, sockets, folders and
// symbolic links are never replaced.
std::string record_path_problem(const std::string& path);

// The record file of a run: a temporary file beside it, made and filled
// with a reservation before the run starts, so that a place that cannot
// take the record fails at once; the record replaces the reservation and
// takes the final name in one rename.  The temporary file is removed
// unless committed.
class RecordFile {
 public:
  // Empty error() on success.
  RecordFile(std::string path, std::size_t reserve);
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  const std::string& error() const { return error_; }
  // Writes text and renames the file to its path; returns what went wrong,
  // or an empty string.
  std::string commit(const std::string& text);
  void discard();

 private:
  std::string path_, temporary_, error_;
  int fd_ = -1;
};

// The lock of a record's path while a run writes it: a POSIX lock on the
// file .NAME.lock beside it, which dies with the process that holds it.
// The file is removed when the lock is let go; one left by a killed run is
// taken over by the next.  Empty error() on success; otherwise another run
// holds it, or it cannot be made.
class RecordLock {
 public:
  explicit RecordLock(const std::string& record);
  ~RecordLock();
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;

  const std::string& error() const { return error_; }
  int descriptor() const { return fd_; }

 private:
  // Takes the lock, or says why not.
  std::string take(const std::string& record);

  int fd_ = -1;
  std::string path_, error_;  // in this order: error_ is take()'s
};

std::string utc_time(std::chrono::system_clock::time_point time);

}  // namespace scalbf_exhaustive

#endif  // SCALBF_EXHAUSTIVE_RECORD_H
