// The default plan against a list written here, apart from the plan's code:
// every x and fn of each sweep, the cross sweep's ranges, the rounding
// directions, each line with its calls and operands in order, and the plan
// as a record holds it.  A quiet NaN of the plan swapped in for a signalling
// one, or an operand moved, fails here even where the count of calls stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fp_bits.h"
#include "options.h"
#include "plan.h"

namespace {

using libm::fp::from_bits;
using libm::fp::to_bits;
using scalbf_exhaustive::Line;
using scalbf_exhaustive::Plan;
using scalbf_exhaustive::PlanLists;
using scalbf_exhaustive::Sweep;

// The target's own NaNs, which the default lists take: legacy MIPS reads the
// quiet bit the other way.
constexpr std::uint32_t kQuietNaN = libm::fp::kLegacyNaNs ? 0x7FBF'FFFF : 0x7FC0'0000;
constexpr std::uint32_t kSignalingNaN = libm::fp::kLegacyNaNs ? 0x7FE0'0000 : 0x7FA0'0000;

const std::vector<std::uint32_t> kExponentXs = {
    0x0000'0000, 0x8000'0000, 0x0000'0001, 0x8000'0001, 0x007F'FFFF, 0x807F'FFFF, 0x0080'0000,
    0x3F80'0000, 0xBF80'0000, 0x3FC0'0000, 0xC049'0FDB, 0x3DCC'CCCD, 0x4B7F'FFFF, 0x7F7F'FFFF,
    0xFF7F'FFFF, 0x7F80'0000, 0xFF80'0000, kQuietNaN,   kSignalingNaN,
};

const std::vector<std::uint32_t> kCallXs = {
    0x3FC0'0000, 0xC040'0000, 0x7149'F2CA, 0x8000'0001,
    0x7F80'0000, kQuietNaN,   0x8000'0000 | kSignalingNaN, 0x7F80'0001,
};

// -300 to 300; +-301, +-302, +-64999, +-65000, +-65001, +-(2**23 - 1),
// +-2**23, +-2**31, +-1e30, +-largest finite; and -0, +-inf, NaNs, and fn
// that are not whole.
std::vector<std::uint32_t> value_fns() {
  std::vector<std::uint32_t> fns;
  for (int n = -300; n <= 300; ++n) fns.push_back(to_bits(static_cast<float>(n)));
  for (std::uint32_t magnitude : {0x4396'8000u, 0x4397'0000u, 0x477D'E700u, 0x477D'E800u,
                                  0x477D'E900u, 0x4AFF'FFFEu, 0x4B00'0000u, 0x4F00'0000u,
                                  0x7149'F2CAu, 0x7F7F'FFFFu}) {
    fns.push_back(magnitude);
    fns.push_back(0x8000'0000u | magnitude);
  }
  for (std::uint32_t bits :
       {0x8000'0000u, 0x7F80'0000u, 0xFF80'0000u, 0x7FC0'0000u, 0xFFC0'0000u, 0x7FA0'0000u,
        0xFFA0'0000u, 0x7F80'0001u, 0xFF80'0001u, 0x7FFF'FFFFu, 0xFFFF'FFFFu, 0x0000'0001u,
        0x007F'FFFFu, 0x8000'0001u, 0x3F00'0000u, 0xBF00'0000u, 0xC020'0000u, 0x4AFF'FFFFu,
        0xCAFF'FFFFu, 0x477D'E880u, 0xC77D'E880u, 0x477D'E7FFu, 0x477D'E801u, 0xC77D'E7FFu,
        0xC77D'E801u})
    fns.push_back(bits);
  return fns;
}

// Every exponent field, both signs, with the significands 0, 1, 0x400000 and
// 0x7FFFFF.
std::vector<std::uint32_t> cross_xs() {
  std::vector<std::uint32_t> xs;
  for (std::uint32_t sign : {0u, 0x8000'0000u})
    for (std::uint32_t field = 0; field < 256; ++field)
      for (std::uint32_t significand : {0u, 1u, 0x40'0000u, 0x7F'FFFFu})
        xs.push_back(sign | field << 23 | significand);
  return xs;
}

struct Direction {
  std::string_view name;
  int mode;
};
constexpr Direction kDirections[] = {{"nearest", FE_TONEAREST},
                                     {"upward", FE_UPWARD},
                                     {"downward", FE_DOWNWARD},
                                     {"towardzero", FE_TOWARDZERO}};
constexpr std::uint64_t kPatternCalls = std::uint64_t{1} << 32;
constexpr std::uint64_t kCrossCalls = std::uint64_t{2} * (64999 - 302 + 1);

std::vector<std::string> patterns(const std::vector<std::uint32_t>& values) {
  std::vector<std::string> texts;
  for (std::uint32_t bits : values) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(bits));
    texts.emplace_back(text);
  }
  return texts;
}

// The bits of values, as text: 0x7fa00000.
std::vector<std::string> patterns(const std::vector<float>& values) {
  std::vector<std::uint32_t> bits(values.size());
  std::ranges::transform(values, bits.begin(), to_bits);
  return patterns(bits);
}

PlanLists default_lists() { return scalbf_exhaustive::parse_options({}).lists; }
PlanLists quick_lists() {
  char quick[] = "--quick";
  char* const args[] = {quick};
  return scalbf_exhaustive::parse_options(args).lists;
}

// Named exhaustive.* in CTest, with the verifier's other tests.
TEST(exhaustive, DefaultPlanLists) {
  for (const PlanLists& lists : {default_lists(), quick_lists()}) {
    EXPECT_EQ(patterns(lists.exponent_xs), patterns(kExponentXs));
    EXPECT_EQ(patterns(lists.value_fns), patterns(value_fns()));
    EXPECT_EQ(patterns(lists.call_xs), patterns(kCallXs));
    EXPECT_EQ(patterns(lists.cross_xs), patterns(cross_xs()));
    EXPECT_EQ(lists.cross_fns,
              (std::vector<scalbf_exhaustive::FnRange>{{-64999, -302}, {302, 64999}}));
    ASSERT_EQ(lists.directions.size(), std::size(kDirections));
    for (std::size_t i = 0; i < std::size(kDirections); ++i) {
      EXPECT_EQ(lists.directions[i].name, kDirections[i].name);
      EXPECT_EQ(lists.directions[i].mode, kDirections[i].mode) << kDirections[i].name;
    }
  }
  EXPECT_EQ(default_lists().stride, 1u);
  EXPECT_EQ(quick_lists().stride, 8191u);
}

// Each line: its sweep, fixed operand, direction, first call and calls, and
// the operands of its first, second and last calls (and, on a cross line,
// both sides of the gap between -302 and 302).
TEST(exhaustive, DefaultPlanLines) {
  const Plan plan(default_lists(), 1);
  ASSERT_EQ(plan.lines().size(), (19u + 646 + 8 + 2048) * 4);
  EXPECT_EQ(plan.calls(), 11'563'111'972'864u);
  struct SweepLines {
    Sweep sweep;
    std::vector<std::uint32_t> fixed;
    std::uint64_t calls;  // a line
  };
  const SweepLines kSweeps[] = {{Sweep::exponent, kExponentXs, kPatternCalls},
                            {Sweep::value, value_fns(), kPatternCalls},
                            {Sweep::call, kCallXs, kPatternCalls},
                            {Sweep::cross, cross_xs(), kCrossCalls}};
  std::size_t index = 0;
  std::uint64_t first = 0;
  int wrong = 0;  // lines reported, at most a few
  for (const SweepLines& sweep : kSweeps)
    for (std::uint32_t fixed : sweep.fixed)
      for (const Direction& direction : kDirections) {
        const Line& line = plan.lines()[index++];
        // (x, fn) of the line's call i, by bits.
        const auto operands = [&](std::uint64_t i) {
          const auto [x, fn] = plan.operands(line, i);
          return std::pair(to_bits(x), to_bits(fn));
        };
        // The swept operand's bits, or the cross sweep's whole fn, paired with the fixed one.
        const auto call = [&](std::uint32_t swept) {
          return sweep.sweep == Sweep::value ? std::pair(swept, fixed) : std::pair(fixed, swept);
        };
        const auto whole = [](int n) { return to_bits(static_cast<float>(n)); };
        std::vector<std::pair<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>>> samples;
        if (sweep.sweep == Sweep::cross)
          samples = {{0, call(whole(-64999))},
                     {1, call(whole(-64998))},
                     {64697, call(whole(-302))},
                     {64698, call(whole(302))},
                     {kCrossCalls - 1, call(whole(64999))}};
        else
          samples = {{0, call(0)}, {1, call(1)}, {kPatternCalls - 1, call(0xFFFF'FFFF)}};
        bool right = line.sweep == sweep.sweep && to_bits(line.fixed) == fixed &&
                     line.direction.name == direction.name &&
                     line.direction.mode == direction.mode && line.first == first &&
                     line.calls == sweep.calls && &plan.line_of(first) == &line &&
                     &plan.line_of(first + sweep.calls - 1) == &line;
        for (const auto& [i, expected] : samples) right = right && operands(i) == expected;
        if (!right && wrong++ < 5)
          ADD_FAILURE() << "line " << index - 1 << " (fixed 0x" << std::hex << fixed << ", "
                        << direction.name << ") is not as listed: fixed 0x" << to_bits(line.fixed)
                        << ", " << line.direction.name << std::dec << ", calls [" << line.first
                        << ", +" << line.calls << ")";
        first += sweep.calls;
      }
  EXPECT_EQ(wrong, 0) << "lines not as listed";
}

// The plan as each record of a default run holds it, and as merge reads it
// back.
TEST(exhaustive, DefaultPlanRecorded) {
  const Plan plan(default_lists(), 128);
  const nlohmann::json recorded = scalbf_exhaustive::plan_json(plan);
  EXPECT_EQ(recorded["sweeps"], nlohmann::json({"exponent", "value", "call", "cross"}));
  EXPECT_EQ(recorded["exponent_xs"].get<std::vector<std::string>>(), patterns(kExponentXs));
  EXPECT_EQ(recorded["value_fns"].get<std::vector<std::string>>(), patterns(value_fns()));
  EXPECT_EQ(recorded["call_xs"].get<std::vector<std::string>>(), patterns(kCallXs));
  EXPECT_EQ(recorded["cross_xs"].get<std::vector<std::string>>(), patterns(cross_xs()));
  EXPECT_EQ(recorded["cross_fns"], nlohmann::json::parse("[[-64999, -302], [302, 64999]]"));
  EXPECT_EQ(recorded["directions"],
            nlohmann::json({"nearest", "upward", "downward", "towardzero"}));
  EXPECT_EQ(recorded["stride"], 1);
  EXPECT_EQ(recorded["shards"], 128);
  EXPECT_EQ(recorded["lines"], (19 + 646 + 8 + 2048) * 4);
  EXPECT_EQ(recorded["calls"], 11'563'111'972'864u);
  const Plan read_back = scalbf_exhaustive::plan_from_json(recorded);
  EXPECT_EQ(patterns(read_back.lists().value_fns), patterns(value_fns()));
  EXPECT_EQ(read_back.calls(), plan.calls());
}

}  // namespace
