#include "record.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

#include "sha256.h"

namespace scalbf_exhaustive {
namespace {

// The $Id$ keyword compiled into the file, or "" if there is none.  Only a
// run of printable text between "$Id: " and " $" counts: a program that reads
// identifiers, such as this one, also holds the bare prefix among its bytes.
std::string ident_in_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), {}};
  constexpr std::string_view kPrefix = "$Id: ";
  constexpr std::size_t kLongest = 256;
  for (std::size_t start = bytes.find(kPrefix); start != std::string::npos;
       start = bytes.find(kPrefix, start + 1)) {
    std::size_t end = start + kPrefix.size();
    while (end < bytes.size() && end - start < kLongest && bytes[end] >= ' ' && bytes[end] <= '~' &&
           bytes[end] != '$')
      ++end;
    if (end < bytes.size() && bytes[end] == '$' && bytes[end - 1] == ' ')
      return bytes.substr(start, end + 1 - start);
  }
  return "";
}

std::optional<std::string> link_target(const std::string& path) {
  char target[4096];
  const ssize_t length = readlink(path.c_str(), target, sizeof target);
  if (length <= 0 || static_cast<std::size_t>(length) == sizeof target) return std::nullopt;
  return std::string(target, static_cast<std::size_t>(length));
}

// qemu-user answers for /proc/self/exe with the emulated program, but the
// kernel's link of this thread's task entry still names the program it
// actually runs: the emulator.  Natively both name this program.
nlohmann::json emulator() {
  const auto tid = static_cast<long>(syscall(SYS_gettid));
  const auto self = link_target("/proc/self/exe");
  const auto task = link_target("/proc/self/task/" + std::to_string(tid) + "/exe");
  if (!self || !task || *self == *task) return nullptr;
  return *task;
}

std::string compiler() {
#if defined(__clang__)
  return "clang " __clang_version__;
#elif defined(__GNUC__)
  return "GCC " __VERSION__;
#else
  return "unknown";
#endif
}

}  // namespace

std::string plan_fingerprint(const nlohmann::json& plan) { return sha256_hex(plan.dump()); }

nlohmann::json library_identity(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return nullptr;
  std::string path = info.dli_fname;
  // The main program appears under an empty name or argv[0]'s.
  if (path.empty() || path.find('/') == std::string::npos)
    path = link_target("/proc/self/exe").value_or(path);
  const std::optional<std::string> digest = sha256_of_file(path);
  return {{"path", path},
          {"sha256", digest ? nlohmann::json(*digest) : nlohmann::json(nullptr)},
          {"ident", ident_in_file(path)}};
}

nlohmann::json host_identity() {
  char name[256] = "";
  gethostname(name, sizeof name - 1);
  utsname system{};
  uname(&system);
  return {{"name", name},
          {"architecture", system.machine},
          {"compiler", compiler()},
          {"emulator", emulator()}};
}

std::string utc_time(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

std::string write_atomically(const std::string& path, const std::string& text) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temporary = folder + "/." + base + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return "cannot create a file in " + folder + ": " + std::strerror(errno);
  std::string error;
  // mkstemp makes it private; a record is for every reader of the folder.
  if (fchmod(fd, 0644) != 0) error = std::strerror(errno);
  for (std::size_t written = 0; written < text.size() && error.empty();) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno != EINTR) error = std::strerror(errno);
    if (n > 0) written += static_cast<std::size_t>(n);
  }
  if (error.empty() && fsync(fd) != 0) error = std::strerror(errno);
  if (close(fd) != 0 && error.empty()) error = std::strerror(errno);
  if (error.empty() && std::rename(temporary.c_str(), path.c_str()) != 0)
    error = std::strerror(errno);
  if (!error.empty()) {
    std::remove(temporary.c_str());
    return "cannot write " + path + ": " + error;
  }
  return "";
}

}  // namespace scalbf_exhaustive
