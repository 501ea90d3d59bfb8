// SHA-256 of the records' library identity: the standard test vectors, the
// padding's boundary lengths, and input fed in pieces.
#include <gtest/gtest.h>

#include <string>

#include "sha256.h"

namespace {

using scalbf_exhaustive::Sha256;
using scalbf_exhaustive::sha256_hex;

struct Vector {
  // Length comes from the string, not a terminator: patterned() yields a zero byte at i = 73 (73 *
  // 7 + 1 = 512), inside the longer messages.
  std::string message;
  const char* digest;
};

// Bytes 1, 8, 15, ... (mod 256): no two neighbours alike.
std::string patterned(std::size_t length) {
  std::string bytes;
  // As 7 is odd, the values repeat only after 256 bytes, so in the lengths used here no two bytes
  // are equal and a misplaced one changes the input.
  for (std::size_t i = 0; i < length; ++i) bytes += static_cast<char>((i * 7 + 1) % 256);
  return bytes;
}

TEST(Sha256, StandardVectors) {
  const Vector vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
       "nopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Vector& v : vectors) EXPECT_EQ(sha256_hex(v.message), v.digest) << v.message.size();
}

// 55 bytes leave just room for the padding in one block, 56 need a second;
// 64 fill a block exactly.
TEST(Sha256, PaddingBoundaries) {
  // Padding takes at least 9 bytes, a marker and a 64-bit length: 55 + 9 = 64. 119 and 120 are the
  // same edge one block later, 119 + 9 = 128.
  const Vector vectors[] = {
      {patterned(55), "16fa57a0a3423a715d594516339f36189d6b5f93754a9714fef202616a9fabfe"},
      {patterned(56), "c37b44e5f1b18554b36966f4f8e08bfbf3164c4b6c10374d12d89850892073c5"},
      {patterned(63), "bbba992d2c85af960fb2987a1fd05e0aa82a3db3c740dd8982a9e273b75e36a3"},
      {patterned(64), "66bd4633ed6f71c4ecfa4763bf7ba1c8ec7612de9aa6c0578a7b675207c71e0b"},
      {patterned(65), "9f7dc47107b750a1f3d35db5d9547f24ef40da5b731b9540d4f43710a154f6c9"},
      {patterned(119), "a3ed307b730fa77c07531300c6e4a282330011d4d4caf6bb7b63ae05950f4b66"},
      {patterned(120), "8e3b15d9fea7472655aa069620b7f8c2e55ee1499f763200a7515fe826e99d20"},
  };
  for (const Vector& v : vectors) EXPECT_EQ(sha256_hex(v.message), v.digest) << v.message.size();
}

TEST(Sha256, PiecesMakeTheWhole) {
  const std::string message = patterned(120);
  // Sizes below, at and above the 64-byte block: 55 splits 120 bytes as 55, 55, 10, so the second
  // piece straddles a block boundary; 65 gives 65, 55.
  for (std::size_t piece : {1, 7, 55, 64, 65}) {
    Sha256 hash;
    // substr shortens the last piece: with 7, the one at 119 is a single byte.
    for (std::size_t at = 0; at < message.size(); at += piece)
      hash.update(std::string_view(message).substr(at, piece));
    // The digest of patterned(120) in PaddingBoundaries; a change to patterned() alters both.
    EXPECT_EQ(hash.hex_digest(), "8e3b15d9fea7472655aa069620b7f8c2e55ee1499f763200a7515fe826e99d20")
        << "pieces of " << piece;
  }
}

}  // namespace
