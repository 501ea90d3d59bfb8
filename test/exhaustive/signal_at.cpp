// Preloaded into the verifier: raises SIGTERM in its own process as it
// reaches the step of its record's write that SCALBF_SIGNAL_AT names, then
// makes the step:
//   reserve   the fsync of the record's reservation, before the first call
//   write     the record's write, once every call is checked (pwrite)
//   sync      its fsync
//   rename    the rename of the record into place, before it is made
//   renamed   the same rename, once it is made
// The verifier blocks the signals that stop it while it runs: the signal
// waits, as one sent from outside at that moment would, for the verifier to
// take it.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool at(const char* step) {
  const char* wanted = std::getenv("SCALBF_SIGNAL_AT");
  return wanted != nullptr && std::strcmp(wanted, step) == 0;
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void signal_at(const char* step) {
  if (at(step)) std::raise(SIGTERM);
}

std::atomic<int> syncs{0};

}  // namespace

extern "C" {

int fsync(int fd) {
  static const auto real = next<int (*)(int)>("fsync");
  // The reservation's fsync comes first, the record's second.
  signal_at(syncs.fetch_add(1) == 0 ? "reserve" : "sync");
  return real(fd);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  signal_at("write");
  return real(fd, buf, n, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t offset) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  signal_at("write");
  return real(fd, buf, n, offset);
}

// Not named as <stdio.h> names them: one of those names is a keyword here.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
int rename(const char* from, const char* to) {
  static const auto real = next<int (*)(const char*, const char*)>("rename");
  signal_at("rename");
  const int result = real(from, to);
  signal_at("renamed");
  return result;
}

}  // extern "C"
