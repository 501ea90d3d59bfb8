#include "plan.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iterator>
#include <optional>

#include "fp_bits.h"
#include "sha256.h"
#include "binary32_text.h"

namespace scalbf_exhaustive {
namespace {

using libm::fp::from_bits;
using libm::fp::kQuietNaN;
using libm::fp::kSignalingNaN;
using libm::fp::kSignMask;
using libm::fp::to_bits;
using scalbf_util::RoundingDirection;

constexpr std::uint64_t kBitPatterns = std::uint64_t{1} << 32;

std::vector<float> from_patterns(std::initializer_list<std::uint32_t> patterns) {
  std::vector<float> values;
  for (std::uint32_t bits : patterns) values.push_back(from_bits(bits));
  return values;
}

// floor(total * part / parts) without overflow, for part <= parts <= 2**32.
std::uint64_t part_start(std::uint64_t total, std::uint64_t part, std::uint64_t parts) {
  return total / parts * part + total % parts * part / parts;
}

std::uint64_t strided(std::uint64_t count, std::uint64_t stride) {
  return count == 0 ? 0 : (count - 1) / stride + 1;
}

}  // namespace

std::vector<float> default_exponent_xs() {
  return from_patterns({
      0x0000'0000, 0x8000'0000,  // +-0
      0x0000'0001, 0x8000'0001,  // +-least subnormal
      0x007F'FFFF, 0x807F'FFFF,  // +-largest subnormal
      0x0080'0000,               // least normal
      0x3F80'0000, 0xBF80'0000,  // +-1
      0x3FC0'0000, 0xC049'0FDB,  // 1.5, -pi
      0x3DCC'CCCD, 0x4B7F'FFFF,  // 0.1, 2**24 - 1
      0x7F7F'FFFF, 0xFF7F'FFFF,  // +-largest finite
      0x7F80'0000, 0xFF80'0000,  // +-inf
      kQuietNaN, kSignalingNaN,  // quiet and signalling NaN of this target
  });
}

// The calls depend on x through the NaN test alone, and x is handed on to
// scalbnf unchanged: an ordinary value, one below -1, a large finite value,
// a subnormal, an infinity, and NaNs of both kinds, one with the least
// payload (0x7F800001, signalling where a clear quiet bit means so), which a
// NaN test off by one would send on to rintf and scalbnf with the same
// result and flags.
std::vector<float> default_call_xs() {
  return from_patterns({
      0x3FC0'0000,                           // 1.5
      0xC040'0000,                           // -3
      0x7149'F2CA,                           // 1e30
      0x8000'0001,                           // -least subnormal
      0x7F80'0000,                           // inf
      kQuietNaN, kSignalingNaN | kSignMask,  // nan, -snan
      0x7F80'0001,                           // NaN of payload 1
  });
}

std::vector<float> default_value_fns() {
  std::vector<float> fns;
  for (int n = -300; n <= 300; ++n) fns.push_back(static_cast<float>(n));
  // Whole fn past the saturation at +-300, at either side of 302 and of the
  // clamp, the least binary32 values that are all whole, 2**31 and far
  // beyond; the cross sweep takes every whole fn in between.
  for (std::uint32_t bits :
       {0x4396'8000u /* 301 */, 0x4397'0000u /* 302 */, 0x477D'E700u /* 64999 */,
        0x477D'E800u /* 65000 */, 0x477D'E900u /* 65001 */, 0x4AFF'FFFEu /* 2**23 - 1 */,
        0x4B00'0000u /* 2**23 */, 0x4F00'0000u /* 2**31 */, 0x7149'F2CAu /* 1e30 */,
        0x7F7F'FFFFu /* largest finite */}) {
    fns.push_back(from_bits(bits));
    fns.push_back(from_bits(bits | kSignMask));
  }
  // Every other kind of fn that the routine tells apart: a zero of either
  // sign (+0 is among the integers), the infinities, NaNs of both kinds and
  // signs and of several payloads (the quiet bit alone, the one below it,
  // the least, all ones: quiet and signalling in either encoding of NaNs),
  // and values that are not whole: subnormals, below 1, just above 2, just
  // below 2**23, and next to the clamp, one ulp either side.
  for (std::uint32_t bits :
       {0x8000'0000u /* -0 */, 0x7F80'0000u /* inf */, 0xFF80'0000u /* -inf */, 0x7FC0'0000u,
        0xFFC0'0000u, 0x7FA0'0000u, 0xFFA0'0000u, 0x7F80'0001u, 0xFF80'0001u, 0x7FFF'FFFFu,
        0xFFFF'FFFFu, 0x0000'0001u /* least subnormal */, 0x007F'FFFFu /* largest subnormal */,
        0x8000'0001u /* -least subnormal */, 0x3F00'0000u /* 0.5 */, 0xBF00'0000u /* -0.5 */,
        0xC020'0000u /* -2.5 */, 0x4AFF'FFFFu /* 2**23 - 0.5 */, 0xCAFF'FFFFu,
        0x477D'E880u /* 65000.5 */, 0xC77D'E880u, 0x477D'E7FFu /* 65000 - 1 ulp */,
        0x477D'E801u /* 65000 + 1 ulp */, 0xC77D'E7FFu, 0xC77D'E801u})
    fns.push_back(from_bits(bits));
  return fns;
}

// Every exponent field, both signs, with a few significands each: zero (a
// power of two, or a zero or an infinity), the least and the greatest (all
// ones), and the top bit alone.
std::vector<float> default_cross_xs() {
  std::vector<float> xs;
  for (std::uint32_t sign : {0u, kSignMask})
    for (std::uint32_t field = 0; field < 256; ++field)
      for (std::uint32_t significand : {0x00'0000u, 0x00'0001u, 0x40'0000u, 0x7F'FFFFu})
        xs.push_back(from_bits(sign | field << 23 | significand));
  return xs;
}

// The whole fn that the value sweep does not give every x: between the
// saturation and the clamp.
std::vector<FnRange> default_cross_fns() { return {{-64999, -302}, {302, 64999}}; }

Plan::Plan(PlanLists lists, std::uint64_t shards) : lists_(std::move(lists)), shards_(shards) {
  for (const FnRange& range : lists_.cross_fns)
    for (int n = range.first; n <= range.last; ++n) cross_fn_values_.push_back(n);
  const auto add = [&](Sweep sweep, const std::vector<float>& fixed) {
    for (float value : fixed)
      for (const RoundingDirection& direction : lists_.directions) {
        if (sweep == Sweep::cross) {
          const std::uint64_t calls = strided(cross_fn_values_.size(), lists_.stride);
          lines_.push_back({sweep, value, direction, calls_, calls});
          calls_ += calls;
          continue;
        }
        for (const PatternRange& range : lists_.swept) {
          const std::uint64_t calls = strided(std::uint64_t{range.last} - range.first + 1, lists_.stride);
          lines_.push_back({sweep, value, direction, calls_, calls, range.first});
          calls_ += calls;
        }
      }
  };
  add(Sweep::exponent, lists_.exponent_xs);
  add(Sweep::value, lists_.value_fns);
  add(Sweep::call, lists_.call_xs);
  add(Sweep::cross, lists_.cross_xs);
}

std::pair<std::uint64_t, std::uint64_t> Plan::shard_calls(std::uint64_t index) const {
  return {part_start(calls_, index, shards_), part_start(calls_, index + 1, shards_)};
}

const Line& Plan::line_of(std::uint64_t call) const {
  const auto after = std::ranges::upper_bound(lines_, call, {}, &Line::first);
  return *std::prev(after);
}

std::pair<float, float> Plan::operands(const Line& line, std::uint64_t i) const {
  switch (line.sweep) {
    case Sweep::exponent: return operands_of<Sweep::exponent>(line)(i);
    case Sweep::value: return operands_of<Sweep::value>(line)(i);
    case Sweep::call: return operands_of<Sweep::call>(line)(i);
    case Sweep::cross: return operands_of<Sweep::cross>(line)(i);
  }
  std::abort();  // no other sweep
}

namespace {

nlohmann::json patterns_json(const std::vector<float>& values) {
  nlohmann::json patterns = nlohmann::json::array();
  for (float value : values) patterns.push_back(scalbf_util::bit_pattern(value));
  return patterns;
}

// A bit pattern as patterns_json writes it: 0x and eight hexadecimal digits.
std::optional<std::uint32_t> pattern_from_text(std::string_view text) {
  if (text.size() != 10 || !text.starts_with("0x")) return std::nullopt;
  std::uint32_t bits;
  const auto [end, error] = std::from_chars(text.data() + 2, text.data() + text.size(), bits, 16);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return bits;
}

std::vector<float> patterns_from_json(const nlohmann::json& plan, const char* key) {
  std::vector<float> values;
  if (!plan.contains(key)) return values;  // a plan of a verifier before this sweep
  if (!plan[key].is_array()) throw PlanError(std::string(key) + " is not a list");
  for (const nlohmann::json& item : plan[key]) {
    const auto bits = item.is_string() ? pattern_from_text(item.get<std::string>())
                                       : std::optional<std::uint32_t>();
    if (!bits) throw PlanError(std::string(key) + " holds " + item.dump() + ", not a bit pattern");
    values.push_back(from_bits(*bits));
  }
  return values;
}

// The swept ranges as plan_json writes them, where they are not every
// pattern: pairs of bit patterns, in order and apart.
nlohmann::json swept_json(const std::vector<PatternRange>& swept) {
  nlohmann::json ranges = nlohmann::json::array();
  for (const PatternRange& range : swept)
    ranges.push_back({scalbf_util::bit_pattern(range.first), scalbf_util::bit_pattern(range.last)});
  return ranges;
}

std::vector<PatternRange> swept_from_json(const nlohmann::json& plan) {
  if (!plan.contains("swept")) return kEveryPattern;  // every pattern, or a plan before ranges
  const nlohmann::json& ranges = plan["swept"];
  if (!ranges.is_array() || ranges.empty()) throw PlanError("swept is not a list of ranges");
  std::vector<PatternRange> swept;
  for (const nlohmann::json& range : ranges) {
    const bool pair = range.is_array() && range.size() == 2 && range[0].is_string() &&
                      range[1].is_string();
    const std::optional<std::uint32_t> first =
        pair ? pattern_from_text(range[0].get<std::string>()) : std::nullopt;
    const std::optional<std::uint32_t> last =
        pair ? pattern_from_text(range[1].get<std::string>()) : std::nullopt;
    if (!first.has_value() || !last.has_value() || first.value() > last.value() ||
        (!swept.empty() && first.value() <= swept.back().last))
      throw PlanError("swept holds " + range.dump() + ", not a range past the one before");
    swept.push_back({first.value(), last.value()});
  }
  if (swept == kEveryPattern) throw PlanError("swept names every pattern, which a plan leaves out");
  return swept;
}

std::uint64_t count_from_json(const nlohmann::json& plan, const char* key) {
  if (!plan.contains(key) || !plan[key].is_number_unsigned())
    throw PlanError(std::string("no count ") + key);
  return plan[key].get<std::uint64_t>();
}

}  // namespace

nlohmann::json plan_json(const Plan& plan) {
  const PlanLists& lists = plan.lists();
  nlohmann::json sweeps = nlohmann::json::array(), directions = nlohmann::json::array();
  if (!lists.exponent_xs.empty()) sweeps.push_back("exponent");
  if (!lists.value_fns.empty()) sweeps.push_back("value");
  if (!lists.call_xs.empty()) sweeps.push_back("call");
  if (!lists.cross_xs.empty()) sweeps.push_back("cross");
  for (const RoundingDirection& direction : lists.directions) directions.push_back(direction.name);
  nlohmann::json cross_fns = nlohmann::json::array();
  for (const FnRange& range : lists.cross_fns) cross_fns.push_back({range.first, range.last});
  nlohmann::json json = {{"verifier_version", SCALBF_VERIFIER_VERSION},
          {"sweeps", sweeps},
          {"exponent_xs", patterns_json(lists.exponent_xs)},
          {"value_fns", patterns_json(lists.value_fns)},
          {"call_xs", patterns_json(lists.call_xs)},
          {"cross_xs", patterns_json(lists.cross_xs)},
          {"cross_fns", cross_fns},
          {"directions", directions},
          {"stride", lists.stride},
          {"shards", plan.shards()},
          {"lines", plan.lines().size()},
          {"calls", plan.calls()}};
  // Only where the lines take some patterns alone: a plan over every one
  // keeps the form, and the fingerprint, it had before ranges.
  if (lists.swept != kEveryPattern) json["swept"] = swept_json(lists.swept);
  return json;
}

Plan plan_from_json(const nlohmann::json& plan) {
  if (!plan.is_object()) throw PlanError("the plan is not an object");
  PlanLists lists;
  lists.exponent_xs = patterns_from_json(plan, "exponent_xs");
  lists.value_fns = patterns_from_json(plan, "value_fns");
  lists.call_xs = patterns_from_json(plan, "call_xs");
  lists.cross_xs = patterns_from_json(plan, "cross_xs");
  if (plan.contains("cross_fns")) {
    for (const nlohmann::json& range : plan["cross_fns"]) {
      if (!range.is_array() || range.size() != 2 || !range[0].is_number_integer() ||
          !range[1].is_number_integer() || range[0] > range[1])
        throw PlanError("cross_fns holds " + range.dump() + ", not a range");
      lists.cross_fns.push_back({range[0].get<int>(), range[1].get<int>()});
    }
  }
  if (!plan.contains("directions") || !plan["directions"].is_array())
    throw PlanError("no directions");
  for (const nlohmann::json& name : plan["directions"]) {
    const auto found = std::ranges::find_if(scalbf_util::kRoundingDirections, [&](const auto& d) {
      return name.is_string() && name.get<std::string>() == d.name;
    });
    if (found == scalbf_util::kRoundingDirections.end())
      throw PlanError("an unknown rounding direction " + name.dump());
    lists.directions.push_back(*found);
  }
  lists.stride = count_from_json(plan, "stride");
  lists.swept = swept_from_json(plan);
  if (lists.swept != kEveryPattern && lists.exponent_xs.empty() && lists.value_fns.empty() &&
      lists.call_xs.empty())
    throw PlanError("swept ranges with no sweep over bit patterns");
  const std::uint64_t shards = count_from_json(plan, "shards");
  if (lists.stride == 0 || lists.stride > kBitPatterns) throw PlanError("a stride out of range");
  if (shards == 0 || shards > kMaxShards) throw PlanError("a shard count out of range");
  Plan rebuilt(std::move(lists), shards);
  if (count_from_json(plan, "lines") != rebuilt.lines().size() ||
      count_from_json(plan, "calls") != rebuilt.calls())
    throw PlanError("its lines and calls (" + plan["lines"].dump() + ", " + plan["calls"].dump() +
                    ") are not those of its lists and stride (" +
                    std::to_string(rebuilt.lines().size()) + ", " +
                    std::to_string(rebuilt.calls()) + ")");
  if (rebuilt.calls() < shards) throw PlanError("more shards than calls");
  // The other field that the lists decide.
  const nlohmann::json sweeps = plan_json(rebuilt)["sweeps"];
  const nlohmann::json recorded = plan.value("sweeps", nlohmann::json());
  if (recorded != sweeps)
    throw PlanError("its sweeps " + recorded.dump() + " are not those of its lists " +
                    sweeps.dump());
  return rebuilt;
}

std::string plan_fingerprint(const nlohmann::json& plan) { return sha256_hex(plan.dump()); }

}  // namespace scalbf_exhaustive
