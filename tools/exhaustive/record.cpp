/*
 * Builds, stores and reads back the JSON record of one shard's run. identify_run() names the files
 * that took part by path and SHA-256, and record_text() joins them with the plan and the counts.
 * read_record() goes the other way and throws MalformedRecord unless plan, fingerprint, shard
 * range and counts agree with each other. For storage, record_path_problem() looks for trouble
 * without writing, RecordLock keeps a second run off the same path, and RecordFile reserves space
 * in a temporary file that commit() fills and renames into place. These three do not call each
 * other, so their order is up to the caller.
 */
#include "record.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gnu/libc-version.h>
#include <link.h>
#include <spawn.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string_view>

#include "run.h"
#include "sha256.h"

namespace scalbf_exhaustive {
namespace {

using nlohmann::json;

// The $Id$ keyword compiled into the file, or "" if there is none.  Only a
// run of printable text between "$Id: " and " $" counts: a program that reads
// identifiers, such as this one, also holds the bare prefix among its bytes.
std::string ident_in_file(const std::string& path) {
  // A file that cannot be opened reads as empty, and so gives "" as well.
  std::ifstream file(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), {}};
  constexpr std::string_view kPrefix = "$Id: ";
  constexpr std::size_t kLongest = 256;
  // A prefix that fails the test below is passed by one byte and the search goes on, so a bare
  // prefix does not hide a real identifier after it.
  for (std::size_t start = bytes.find(kPrefix); start != std::string::npos;
       start = bytes.find(kPrefix, start + 1)) {
    std::size_t end = start + kPrefix.size();
    while (end < bytes.size() && end - start < kLongest && bytes[end] >= ' ' && bytes[end] <= '~' &&
           bytes[end] != '$')
      ++end;
    // For "$Id: a.c 1 $" the scan starts at offset 5 and stops at the "$" at offset 11; the byte
    // before it is a space, so 12 bytes are returned.
    if (end < bytes.size() && bytes[end] == '$' && bytes[end - 1] == ' ')
      return bytes.substr(start, end + 1 - start);
  }
  return "";
}

std::optional<std::string> link_target(const std::string& path) {
  char target[4096];
  const ssize_t length = readlink(path.c_str(), target, sizeof target);
  // readlink neither ends the text with a null nor reports that it cut it; a target that fills the
  // whole buffer may be cut, and is refused.
  if (length <= 0 || static_cast<std::size_t>(length) == sizeof target) return std::nullopt;
  return std::string(target, static_cast<std::size_t>(length));
}

// A file as a record names it: its path and the SHA-256 of its bytes.
json file_json(const std::string& path) {
  // Without a digest the file is still named, with a null sha256. digest_of() wants a string
  // there, so read_record() refuses such a record.
  const std::optional<std::string> digest = sha256_of_file(path);
  return {{"path", path}, {"sha256", digest ? json(*digest) : json(nullptr)}};
}

// The path with its folder resolved and its file name kept: the loader's
// "/usr/local/bin/../lib/libscalbf.so.1", found through $ORIGIN/../lib, as
// "/usr/local/lib/libscalbf.so.1", still the soname's link by which it was
// loaded.  A folder that cannot be resolved is left as it is.
std::string with_folder_resolved(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // A bare name has no folder, and a name directly under "/" has nothing to resolve.
  if (slash == std::string::npos || slash == 0) return path;
  char* folder = realpath(path.substr(0, slash).c_str(), nullptr);
  if (folder == nullptr) return path;
  const std::string resolved = folder;
  std::free(folder);
  // The tail keeps its leading slash, so a folder that resolves to "/" is dropped: "/" and "/x.so"
  // give "/x.so", not "//x.so".
  return (resolved == "/" ? "" : resolved) + path.substr(slash);
}

// The file that holds `address`, as the dynamic linker loaded it.
std::optional<std::string> file_holding(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return std::nullopt;
  std::string path = info.dli_fname;
  // The main program appears under an empty name or argv[0]'s.
  if (path.empty() || path.find('/') == std::string::npos)
    return link_target("/proc/self/exe").value_or(path);
  // Only the folder is resolved, so a versioned link is recorded under the link's name while its
  // digest is that of the file it leads to.
  return with_folder_resolved(path);
}

// The dynamic loader: the object loaded at the base address the kernel (or
// the emulator) gave it.
std::optional<std::string> loader_path() {
  struct Search {
    ElfW(Addr) base;
    std::optional<std::string> path;
  } search{static_cast<ElfW(Addr)>(getauxval(AT_BASE)), std::nullopt};
  // getauxval gives 0 when there is no such entry, and the base is 0 when no loader was used. A
  // search for 0 could match an object that is not the loader.
  if (search.base == 0) return std::nullopt;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto& found = *static_cast<Search*>(data);
        // Returning 0 moves on to the next object; the 1 below ends the walk at the first match.
        if (info->dlpi_addr != found.base || info->dlpi_name == nullptr) return 0;
        found.path = info->dlpi_name;
        return 1;
      },
      &search);
  return search.path;
}

// The first line a program prints for --version, or "" if it cannot be run.
std::string version_of(const std::string& program) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  char name[] = "emulator", option[] = "--version";
  char* argv[] = {name, option, nullptr};
  pid_t child = 0;
  // posix_spawn returns its error instead of setting errno. When it fails, the read loop and the
  // wait are skipped, and the result is "".
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must go before reading: while it is open, read would never
  // report the end of the output.
  close(pipe_ends[1]);
  std::string output;
  char buffer[256];
  // Reads on to the end although only the first line is kept, so that the program is not cut off
  // by a closed pipe while it still prints.
  for (ssize_t n; spawned == 0 && (n = read(pipe_ends[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) output.append(buffer, static_cast<std::size_t>(n));
    else if (errno != EINTR) break;
  }
  close(pipe_ends[0]);
  // Reaped here, or it would remain a child of this process and children_left() could report it.
  if (spawned == 0) waitpid(child, nullptr, 0);
  return output.substr(0, output.find('\n'));
}

// qemu-user answers for /proc/self/exe with the emulated program, but the
// kernel's link of this thread's task entry still names the program it
// actually runs: the emulator.  Natively both name this program.
json emulator_json() {
  const auto tid = static_cast<long>(syscall(SYS_gettid));
  const auto self = link_target("/proc/self/exe");
  const auto task = link_target("/proc/self/task/" + std::to_string(tid) + "/exe");
  // Null also when either link cannot be read, so a failed lookup is recorded as no emulator.
  if (!self || !task || *self == *task) return nullptr;
  json emulator = file_json(*task);
  emulator["version"] = version_of(*task);
  return emulator;
}

// clang defines __GNUC__ too, so it has to be tested first.
std::string compiler() {
#if defined(__clang__)
  return "clang " __clang_version__;
#elif defined(__GNUC__)
  return "GCC " __VERSION__;
#else
  return "unknown";
#endif
}

json host_json() {
  char name[256] = "";
  // The last byte is left out of the size given and stays zero, so a name that is cut short still
  // ends.
  gethostname(name, sizeof name - 1);
  utsname system{};
  uname(&system);
  return {{"name", name}, {"architecture", system.machine}, {"compiler", compiler()}};
}

json optional_file_json(const std::optional<std::string>& path) {
  return path ? file_json(*path) : json(nullptr);
}

}  // namespace

// The digest and the identifier come from the bytes at `opened`, while the record names the file
// as `shown`; the two paths may differ.
json library_file_json(const std::string& opened, const std::string& shown) {
  json library = file_json(opened);
  library["path"] = shown;
  library["ident"] = ident_in_file(opened);
  return library;
}

// Takes `library` as it is unless it is null; only then is the library looked up, as the file that
// holds the address of `routine`. A part that cannot be found becomes null, and the version is
// added only to an object, not to a null.
RunIdentity identify_run(const void* routine, const json& library) {
  RunIdentity identity;
  if (!library.is_null()) {
    identity.library = library;
  } else if (const std::optional<std::string> path = file_holding(routine)) {
    identity.library = library_file_json(*path, *path);
  } else {
    identity.library = nullptr;
  }
  identity.verifier = optional_file_json(link_target("/proc/self/exe"));
  if (!identity.verifier.is_null()) identity.verifier["version"] = SCALBF_VERIFIER_VERSION;
  identity.c_library =
      optional_file_json(file_holding(reinterpret_cast<const void*>(&gnu_get_libc_version)));
  if (!identity.c_library.is_null()) identity.c_library["version"] = gnu_get_libc_version();
  identity.loader = optional_file_json(loader_path());
  identity.emulator = emulator_json();
  identity.host = host_json();
  return identity;
}

// Drops fractions of a second and uses UTC whatever the local time zone: the epoch gives
// "1970-01-01T00:00:00Z", 20 characters of the 32.
std::string utc_time(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

std::string record_text(const Plan& plan, const RunIdentity& identity, const ShardResult& result) {
  // Made once, so that the fingerprint is taken from the very JSON that is stored; read_record()
  // computes it again from there and compares.
  const json plan_fields = plan_json(plan);
  json record = {
      {"format", kRecordFormat},
      {"format_version", kRecordFormatVersion},
      {"plan", plan_fields},
      {"plan_fingerprint", plan_fingerprint(plan_fields)},
      {"shard", {{"index", result.index}, {"first", result.first}, {"end", result.end}}},
      {"library", identity.library},
      {"verifier", identity.verifier},
      {"c_library", identity.c_library},
      {"loader", identity.loader},
      {"emulator", identity.emulator},
      {"host", identity.host},
      {"threads", result.threads},
      {"start", utc_time(result.start)},
      {"end", utc_time(result.end_time)},
      {"seconds", result.seconds},
      {"passed", result.passed},
      {"failed", result.failed},
      {"unchecked", result.unchecked},
      {"first_mismatches", result.first_mismatches},
  };
  // Written only with a count above zero: read_record() refuses a reason without unchecked calls,
  // and unchecked calls without a reason.
  if (result.unchecked > 0) record["unchecked_why"] = result.unchecked_why;
  // Left out when empty, which read_record() takes as no submission.
  if (!result.submission.empty()) record["submission"] = result.submission;
  return record.dump(2) + "\n";
}

// Mentions unchecked calls only if there are some: 5, 0 and 0 give "5 passed, 0 failed".
std::string totals_line(std::uint64_t passed, std::uint64_t failed, std::uint64_t unchecked) {
  std::string line = std::to_string(passed) + " passed, " + std::to_string(failed) + " failed";
  if (unchecked > 0) line += ", " + std::to_string(unchecked) + " unchecked";
  return line;
}

namespace {

// Checks presence and type first, so that a bad record ends in MalformedRecord and not in an
// exception of the JSON library. A count of -1 or 1.5 is not an unsigned number and is refused.
std::uint64_t count_at(const json& record, const json::json_pointer& at) {
  if (!record.contains(at) || !record.at(at).is_number_unsigned())
    throw MalformedRecord("no count " + at.to_string());
  return record.at(at).get<std::uint64_t>();
}

std::string string_at(const json& record, const json::json_pointer& at) {
  if (!record.contains(at) || !record.at(at).is_string())
    throw MalformedRecord("no string " + at.to_string());
  return record.at(at).get<std::string>();
}

// An identity by the digest of its file, or null where the record says
// there was none.
json digest_of(const json& record, const char* name) {
  // A missing key is an error, while an explicit null is an answer: the run had no such file.
  if (!record.contains(name)) throw MalformedRecord(std::string("no ") + name);
  if (record[name].is_null()) return nullptr;
  return string_at(record, json::json_pointer("/" + std::string(name) + "/sha256"));
}

}  // namespace

namespace {

// 1 + 7 bytes, for the name that RecordFile gives to mkstemp.
constexpr std::size_t kTemporaryNameExtra = 8;  // "." before, ".XXXXXX" after

// "out/a.json" gives "out", "/a.json" gives "/", and "a.json" gives ".".
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// What a file that is there is, if it is no regular file, or "".
std::string not_regular(const struct stat& status) {
  switch (status.st_mode & S_IFMT) {
    case S_IFREG:
      return "";
    case S_IFCHR:
      return "a character device";
    case S_IFBLK:
      return "a block device";
    case S_IFIFO:
      return "a FIFO";
    case S_IFSOCK:
      return "a socket";
    case S_IFDIR:
      return "a folder";
    // Seen only in a status from lstat; stat, as read_record() uses it, follows the link.
    case S_IFLNK:
      return "a symbolic link";
    default:
      return "no regular file";
  }
}

// The problem of a path that is there already: it is not a regular file.
std::string existing_file_problem(const std::string& path) {
  struct stat status {};
  // A path that cannot be looked up, such as one that does not exist yet, is no problem here.
  if (lstat(path.c_str(), &status) != 0) return "";
  const std::string kind = not_regular(status);
  return kind.empty() ? "" : "it is " + kind + ", and a record replaces only a regular file";
}

}  // namespace

// Goes from the outer shape inwards, each step relying on the ones before: file type, JSON,
// format, plan, shard range, counts, identities, mismatches. Whatever is returned has passed them
// all.
Record read_record(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (is_temporary_record_name(slash == std::string::npos ? path : path.substr(slash + 1)))
    throw MalformedRecord("a temporary file of an unfinished record, not a record");
  struct stat status {};
  if (stat(path.c_str(), &status) != 0)
    throw MalformedRecord(std::string("cannot be read: ") + std::strerror(errno));
  // Tested before the file is opened, since opening a FIFO for reading would wait for a writer.
  if (!S_ISREG(status.st_mode)) throw MalformedRecord("is " + not_regular(status) + ", not a record");
  std::ifstream file(path);
  if (!file) throw MalformedRecord(std::string("cannot be read: ") + std::strerror(errno));
  // The false turns exceptions off: a syntax error gives a discarded value, which the next line
  // tests.
  json json_record = json::parse(file, nullptr, false);
  if (json_record.is_discarded()) throw MalformedRecord("not JSON");
  if (!json_record.is_object() || json_record.value("format", "") != kRecordFormat)
    throw MalformedRecord("not a scalbf-exhaustive record");
  // A missing format_version becomes 0, which the range check below refuses.
  Record record{.path = path, .format_version = json_record.value("format_version", 0)};
  if (record.format_version < 1 || record.format_version > kRecordFormatVersion)
    throw MalformedRecord("a record of another format version");
  if (!json_record.contains("plan")) throw MalformedRecord("no plan");
  record.plan = json_record["plan"];
  record.plan_fingerprint = string_at(json_record, "/plan_fingerprint"_json_pointer);
  if (record.plan_fingerprint != scalbf_exhaustive::plan_fingerprint(record.plan))
    throw MalformedRecord("its plan does not match its plan_fingerprint");
  // The lambda lets the plan be const while a PlanError is turned into the MalformedRecord that
  // callers of this function expect.
  const Plan plan = [&] {
    try {
      return plan_from_json(record.plan);
    } catch (const PlanError& error) {
      throw MalformedRecord(std::string("its plan: ") + error.what());
    }
  }();

  record.index = count_at(json_record, "/shard/index"_json_pointer);
  record.first = count_at(json_record, "/shard/first"_json_pointer);
  record.end = count_at(json_record, "/shard/end"_json_pointer);
  record.passed = count_at(json_record, "/passed"_json_pointer);
  record.failed = count_at(json_record, "/failed"_json_pointer);
  // Records of formats 1 and 2 are not asked for an unchecked count.
  if (record.format_version >= 3) {
    record.unchecked = count_at(json_record, "/unchecked"_json_pointer);
    if ((record.unchecked > 0) != json_record.contains("unchecked_why"))
      throw MalformedRecord(record.unchecked > 0 ? "unchecked calls, and no unchecked_why"
                                                 : "an unchecked_why, and no unchecked call");
    if (record.unchecked > 0)
      record.unchecked_why = string_at(json_record, "/unchecked_why"_json_pointer);
  }
  // The index must be known to lie in the plan before shard_calls() is asked for its range.
  if (record.index >= plan.shards())
    throw MalformedRecord("shard " + std::to_string(record.index) + " of a plan of " +
                          std::to_string(plan.shards()) + " shards");
  // The end is one past the last call: first 100 and end 200 make 100 calls.
  const auto [first, end] = plan.shard_calls(record.index);
  if (record.first != first || record.end != end)
    throw MalformedRecord("shard " + std::to_string(record.index) + " of its plan is calls [" +
                          std::to_string(first) + ", " + std::to_string(end) + "), not [" +
                          std::to_string(record.first) + ", " + std::to_string(record.end) +
                          ") as recorded");
  // Each count at most the shard's calls before they are added: no sum wraps.
  const std::uint64_t calls = end - first;
  // With 100 calls, a passed count of 2^64 - 1 and a failed count of 101 would wrap round to a sum
  // of 100; they are refused before the addition.
  if (record.passed > calls || record.failed > calls || record.unchecked > calls ||
      record.passed + record.failed + record.unchecked != calls)
    throw MalformedRecord("its counts do not add up to its calls");

  record.library = json_record.value("library", json());
  // Called only for its exception: digest_of() would accept a null library, but a record must name
  // one with a digest.
  string_at(json_record, "/library/sha256"_json_pointer);
  record.bindings.emplace_back("library file", digest_of(json_record, "library"));
  // Format 1 kept the emulator under "host" and is asked for no other digests than the library's;
  // an absent emulator counts as null.
  if (record.format_version == 1) {
    record.bindings.emplace_back("emulator",
                                 json_record.contains("/host/emulator"_json_pointer)
                                     ? json_record.at("/host/emulator"_json_pointer)
                                     : json());
  } else {
    record.bindings.emplace_back("verifier", digest_of(json_record, "verifier"));
    record.bindings.emplace_back("C library", digest_of(json_record, "c_library"));
    record.bindings.emplace_back("loader", digest_of(json_record, "loader"));
    record.bindings.emplace_back("emulator", digest_of(json_record, "emulator"));
  }
  // A missing list counts as an empty one, and entries that are not strings are skipped. The check
  // below then compares the failed count with what was kept.
  if (const auto found = json_record.find("first_mismatches");
      found != json_record.end() && found->is_array())
    for (const json& mismatch : *found)
      if (mismatch.is_string()) record.first_mismatches.push_back(mismatch.get<std::string>());
  // The run lists its first kMismatchesShown mismatches: a shorter list is
  // every one it counted.
  const std::uint64_t listed = record.first_mismatches.size();
  // Two listed, under the limit, require a failed count of exactly 2. A list at the limit allows
  // any count from that length upwards.
  if (listed > kMismatchesShown || (listed < kMismatchesShown && record.failed != listed) ||
      record.failed < listed)
    throw MalformedRecord("its failed count, " + std::to_string(record.failed) +
                          ", is not that of the " + std::to_string(listed) +
                          " mismatches it lists");
  if (json_record.contains("submission")) {
    if (!json_record["submission"].is_string()) throw MalformedRecord("a submission that is no text");
    record.submission = json_record["submission"].get<std::string>();
  }
  // Bound even when absent, as null, so every record has a binding of this name.
  record.bindings.emplace_back("submission", record.submission ? json(*record.submission) : json());
  return record;
}

bool is_temporary_record_name(std::string_view name) {
  constexpr std::size_t kSuffix = 7;  // ".XXXXXX", as mkstemp fills it
  // The length test leaves at least one character between the two dots: ".a.k3Xz9Q", 9 characters,
  // is the shortest kind that passes.
  if (name.size() <= 1 + kSuffix || name.front() != '.' || name[name.size() - kSuffix] != '.')
    return false;
  // A lock file's name does not match, because the "." of ".lock" falls among these last six
  // characters. The parameter is unsigned char because isalnum is undefined for negative values.
  return std::ranges::all_of(name.substr(name.size() - kSuffix + 1),
                             [](unsigned char c) { return std::isalnum(c) != 0; });
}

// Returns "" if the path looks writable, or else the reason it is not. It changes nothing on disk,
// and the answer can go stale, which is why commit() looks at the path again.
std::string record_path_problem(const std::string& path) {
  const auto refused = [&](const std::string& why) { return "cannot write " + path + ": " + why; };
  if (path.ends_with('/')) return refused("it names a folder, not a file");
  const std::string folder = folder_of(path);
  const std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  if (name == "." || name == "..") return refused("it names a folder, not a file");
  struct stat folder_status {};
  if (stat(folder.c_str(), &folder_status) != 0)
    return refused("no folder " + folder + ": " + std::strerror(errno));
  if (!S_ISDIR(folder_status.st_mode)) return refused(folder + " is not a folder");
  // Making a file in a folder takes both write and search permission on it.
  if (access(folder.c_str(), W_OK | X_OK) != 0)
    return refused("cannot create a file in " + folder + ": " + std::strerror(errno));
  // A result of -1 means no limit or no answer, and the test is skipped. With a limit of 255, a
  // name of 247 bytes passes and one of 248 does not. The lock's name adds only 6 bytes, so it
  // fits too.
  const long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
  if (longest > 0 && name.size() + kTemporaryNameExtra > static_cast<std::size_t>(longest))
    return refused("its name is " + std::to_string(name.size()) +
                   " bytes long; the file system of " + folder + " takes names of at most " +
                   std::to_string(longest) + " bytes, and the record's temporary file ." + "NAME" +
                   ".XXXXXX needs " + std::to_string(kTemporaryNameExtra) + " more");
  struct stat status {};
  // lstat looks at the path itself, so a link that leads nowhere is still found and refused.
  // ENOENT means there is nothing to replace, and the checks on an existing file do not apply.
  if (lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return "";
    return refused(std::strerror(errno));
  }
  if (const std::string problem = existing_file_problem(path); !problem.empty())
    return refused(problem);
  // In a sticky folder only the owner of a file, or of the folder, may
  // replace it (and a process with CAP_FOWNER, such as root's).
  if ((folder_status.st_mode & S_ISVTX) != 0 && geteuid() != 0 && status.st_uid != geteuid() &&
      folder_status.st_uid != geteuid())
    return refused("it belongs to another user, in a folder (" + folder +
                   ") where only its owner may replace it");
  return "";
}

// take() reads path_ and sets fd_, so both have to be initialized before error_. For a bare
// "a.json", rfind gives npos, npos + 1 wraps to 0, and the lock is "./.a.json.lock".
RecordLock::RecordLock(const std::string& record)
    : path_(folder_of(record) + "/." + record.substr(record.rfind('/') + 1) + ".lock"),
      error_(take(record)) {}

std::string RecordLock::take(const std::string& record) {
  const auto refused = [&](const std::string& why) { return "cannot write " + record + ": " + why; };
  // A run that ends removes the file as this one opens it: this one then
  // holds the lock of a file that is gone, and tries again.
  constexpr int kTries = 16;
  for (int tries = 0; tries < kTries; ++tries) {
    const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return refused("cannot create its lock " + path_ + ": " + std::strerror(errno));
    // The system drops such a lock when its process ends, however it ends, so a lock file left by
    // a killed run does not keep the next one out.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_SETLK, &lock) != 0) {
      // Saved because the calls that follow can change errno before it is reported.
      const int error = errno;
      struct flock holder = lock;
      const bool held = error == EACCES || error == EAGAIN;
      // The holder may let go between the two calls; F_UNLCK then comes back, and the message
      // names no process.
      const bool known = held && fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK;
      close(fd);
      if (known) return refused("another run (pid " + std::to_string(holder.l_pid) + ") is writing it");
      if (held) return refused("another run is writing it");
      return refused("cannot lock " + path_ + ": " + std::strerror(error));
    }
    struct stat opened {}, named {};
    // The lock counts only if the path still leads to the file that was locked. Otherwise another
    // run could create and lock a new file there, and both would believe they hold it.
    if (fstat(fd, &opened) == 0 && stat(path_.c_str(), &named) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
      fd_ = fd;
      return "";
    }
    close(fd);
  }
  return refused("its lock " + path_ + " keeps being replaced");
}

RecordLock::~RecordLock() {
  // Without the lock the file belongs to another run, and removing it would let a third one in.
  if (fd_ < 0) return;
  // Removed while held: a run that opens it now finds it gone once locked.
  unlink(path_.c_str());
  close(fd_);
}

RecordFile::RecordFile(std::string path, std::size_t reserve) : path_(std::move(path)) {
  const std::size_t slash = path_.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path_.substr(0, slash);
  const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  // In the record's own folder, because rename cannot move a file from one file system to another.
  temporary_ = folder + "/." + base + ".XXXXXX";
  // Replaces the six X's in temporary_ itself, which from here on is the real name of the file.
  fd_ = mkstemp(temporary_.data());
  if (fd_ < 0) {
    error_ = "cannot write " + path_ + ": cannot create a file in " + folder + ": " +
             std::strerror(errno);
    // No file was made, so discard() must have no name to remove.
    temporary_.clear();
    return;
  }
  // mkstemp makes it private; a record is for every reader of the folder.
  const std::string filler(reserve, '\n');
  std::size_t written = 0;
  if (fchmod(fd_, 0644) != 0) error_ = std::strerror(errno);
  // Writes real bytes, so that a lack of space shows up here and not first in commit(). A short
  // write goes on from where it stopped, and EINTR leaves error_ empty and tries again.
  while (error_.empty() && written < filler.size()) {
    const ssize_t n = write(fd_, filler.data() + written, filler.size() - written);
    if (n < 0 && errno != EINTR) error_ = std::strerror(errno);
    if (n > 0) written += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only when the data is forced out.
  if (error_.empty() && fsync(fd_) != 0) error_ = std::strerror(errno);
  if (!error_.empty()) {
    error_ = "cannot write " + path_ + ": " + error_;
    discard();
  }
}

RecordFile::~RecordFile() { discard(); }

// Can be called any number of times: the descriptor and the name are reset once dealt with. After
// a successful commit() both are already empty, so the destructor does not touch the record.
void RecordFile::discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

// Good for one call, on an object whose constructor reported no error, since it closes the
// descriptor whether it succeeds or not. Returns "" once the record is in place.
std::string RecordFile::commit(const std::string& text) {
  std::string error;
  for (std::size_t written = 0; written < text.size() && error.empty();) {
    // The file position stands after the filler, so each write gives its own offset, from 0 on.
    const ssize_t n = pwrite(fd_, text.data() + written, text.size() - written,
                             static_cast<off_t>(written));
    if (n < 0 && errno != EINTR) error = std::strerror(errno);
    if (n > 0) written += static_cast<std::size_t>(n);
  }
  // Cuts off the filler that the text did not cover: with 4096 bytes reserved and a text of 1500,
  // the last 2596 go.
  if (error.empty() && ftruncate(fd_, static_cast<off_t>(text.size())) != 0)
    error = std::strerror(errno);
  // Forced out before the rename, so that the final name does not come to stand for contents that
  // were not yet stored.
  if (error.empty() && fsync(fd_) != 0) error = std::strerror(errno);
  if (close(fd_) != 0 && error.empty()) error = std::strerror(errno);
  fd_ = -1;
  // What was checked before the run may have changed since.
  if (error.empty()) error = existing_file_problem(path_);
  // Replaces the old record in one step: a reader finds the old file or the new one, not a part of
  // either.
  if (error.empty() && std::rename(temporary_.c_str(), path_.c_str()) != 0)
    error = std::strerror(errno);
  if (!error.empty()) {
    // Removes only the temporary file; a record that was there before stays as it was.
    discard();
    return "cannot write " + path_ + ": " + error;
  }
  // The temporary name no longer exists, and discard() must not try to remove it.
  temporary_.clear();
  return "";
}

}  // namespace scalbf_exhaustive
