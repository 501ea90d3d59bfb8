// count_driver.cpp -- calls __ieee754_scalbf (or a floor) COUNT times on the
// operands of one path and does nothing else of note, so that the self cost
// callgrind gives the called library, divided by COUNT, is its instruction count
// per call on that path.
//
//   scalbf-count-driver PATH COUNT    PATH: a path name, floor_scalbnf or floor_pair
//   scalbf-count-driver --list        the names, one a line

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "floor.h"
#include "operands.h"
#include "scalbf.h"

namespace {

using scalbf_bench::kOperandCount;
using scalbf_bench::Path;

constexpr std::string_view kFloorScalbnf = "floor_scalbnf";
constexpr std::string_view kFloorPair = "floor_pair";

int usage() {
  std::fputs("usage: scalbf-count-driver PATH COUNT | --list\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--list") {
    for (const auto& path : scalbf_bench::kPaths)
      std::printf("%.*s\n", int(path.name.size()), path.name.data());
    std::printf("%s\n%s\n", kFloorScalbnf.data(), kFloorPair.data());
    return 0;
  }
  if (argc != 3) return usage();
  const std::string_view name = argv[1];
  long count = 0;
  const char* count_end = argv[2] + std::strlen(argv[2]);
  if (std::from_chars(argv[2], count_end, count).ptr != count_end || count <= 0) return usage();

  Path path = Path::kWhole;  // the floors run on the ordinary path's operands
  bool found = name == kFloorScalbnf || name == kFloorPair;
  for (const auto& known : scalbf_bench::kPaths) {
    if (known.name == name) {
      path = known.path;
      found = true;
    }
  }
  if (!found) return usage();

  const auto operands = scalbf_bench::make_operands(path);
  unsigned checksum = 0;
  for (long call = 0; call < count; ++call) {
    const std::size_t i = static_cast<std::size_t>(call) % kOperandCount;
    float result;
    if (name == kFloorScalbnf) {
      result = scalbf_floor_scalbnf(operands.x[i], static_cast<int>(operands.fn[i]));
    } else if (name == kFloorPair) {
      result = scalbf_floor_pair(operands.x[i], operands.fn[i]);
    } else {
      result = __ieee754_scalbf(operands.x[i], operands.fn[i]);
    }
    checksum += libm::fp::to_bits(result);
  }
  std::printf("%s: %ld calls, checksum %08x\n", argv[1], count, checksum);
}
