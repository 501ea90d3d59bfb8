// sha256.h -- SHA-256 (FIPS 180-4) of a byte stream, for identifying the
// library file under test in a record.  The cross targets have no crypto
// library, and this is all the verifier needs of one.
#ifndef SCALBF_EXHAUSTIVE_SHA256_H
#define SCALBF_EXHAUSTIVE_SHA256_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace scalbf_exhaustive {

class Sha256 {
 public:
  void update(std::span<const std::byte> bytes);
  void update(std::string_view text) { update(std::as_bytes(std::span(text))); }
  // The digest as 64 lowercase hexadecimal digits; ends the stream.
  std::string hex_digest();

 private:
  void compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<std::uint8_t, 64> block_{};
  std::size_t filled_ = 0;    // bytes waiting in block_
  std::uint64_t length_ = 0;  // bytes taken in all
};

inline std::string sha256_hex(std::string_view text) {
  Sha256 hash;
  hash.update(text);
  return hash.hex_digest();
}

// The SHA-256 of a file's contents, or std::nullopt if it cannot be read.
std::optional<std::string> sha256_of_file(const std::string& path);

}  // namespace scalbf_exhaustive

#endif  // SCALBF_EXHAUSTIVE_SHA256_H
