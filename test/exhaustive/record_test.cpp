// A shard's record read back: every number it states must follow from its
// plan.  Edits that keep the record's own sums right, but not what its plan
// and shard index make of them, are refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "binary32_text.h"
#include "plan.h"
#include "record.h"

namespace {

using nlohmann::json;
using scalbf_exhaustive::MalformedRecord;
using scalbf_exhaustive::Plan;
using scalbf_exhaustive::PlanLists;
using scalbf_exhaustive::plan_fingerprint;
using scalbf_exhaustive::read_record;
using scalbf_exhaustive::record_text;
using scalbf_exhaustive::RunIdentity;
using scalbf_exhaustive::ShardResult;

// A strided plan of two exponent lines in three shards, and shard 1's record.
Plan strided_plan() {
  PlanLists lists;
  lists.exponent_xs = {1.5f, -0.0f};
  lists.directions = {scalbf_util::kRoundingDirections[0]};
  lists.stride = 65537;
  return Plan(lists, 3);
}

RunIdentity identity() {
  return {.library = {{"path", "libscalbf.so.1"}, {"sha256", "ab"}},
          .verifier = {{"path", "scalbf-exhaustive"}, {"sha256", "cd"}},
          .c_library = {{"path", "libc.so.6"}, {"sha256", "ef"}},
          .loader = {{"path", "ld.so"}, {"sha256", "01"}},
          .emulator = nullptr,
          .host = {{"name", "host"}}};
}

json shard_record(const Plan& plan, std::uint64_t index) {
  const auto [first, end] = plan.shard_calls(index);
  const ShardResult result{
      .index = index, .first = first, .end = end, .threads = 1, .passed = end - first};
  return json::parse(record_text(plan, identity(), result));
}

// A record written to a file of its own and read back.
class RecordFile {
 public:
  ~RecordFile() { std::remove(path_.c_str()); }

  scalbf_exhaustive::Record round_trip(const json& record) const {
    std::ofstream(path_) << record.dump(2);
    return read_record(path_);
  }
  // The refusal of a record, or "" if it is read.
  std::string refusal(const json& record) const {
    try {
      round_trip(record);
      return "";
    } catch (const MalformedRecord& error) {
      return error.what();
    }
  }

 private:
  std::string path_ = testing::TempDir() + "record-test-" + std::to_string(getpid()) + ".json";
};

// Named exhaustive.* in CTest, with the verifier's other tests.
TEST(exhaustive, RecordReadsBack) {
  const RecordFile file;
  const Plan plan = strided_plan();
  const scalbf_exhaustive::Record record = file.round_trip(shard_record(plan, 1));
  const auto [first, end] = plan.shard_calls(1);
  EXPECT_EQ(record.index, 1u);
  EXPECT_EQ(record.first, first);
  EXPECT_EQ(record.end, end);
  EXPECT_EQ(record.passed, end - first);
  EXPECT_EQ(record.unchecked, 0u);
  EXPECT_EQ(record.plan_fingerprint, plan_fingerprint(scalbf_exhaustive::plan_json(plan)));
}

// A shard whose call sweep was not run: its unchecked calls and why, as
// written, read back.
TEST(exhaustive, RecordUncheckedCallsReadBack) {
  const RecordFile file;
  PlanLists lists;
  lists.call_xs = {1.5f};
  lists.directions = {scalbf_util::kRoundingDirections[0]};
  lists.stride = 65537;
  const Plan plan(lists, 1);
  const ShardResult result{.index = 0,
                           .first = 0,
                           .end = plan.calls(),
                           .threads = 1,
                           .unchecked = plan.calls(),
                           .unchecked_why = "call sweep: not run: the routine's calls cannot be seen"};
  const scalbf_exhaustive::Record record =
      file.round_trip(json::parse(record_text(plan, identity(), result)));
  EXPECT_EQ(record.passed, 0u);
  EXPECT_EQ(record.unchecked, plan.calls());
  EXPECT_EQ(record.unchecked_why, result.unchecked_why);
}

TEST(exhaustive, RecordSelfConsistentEditsRefused) {
  const RecordFile file;
  const Plan plan = strided_plan();
  const json genuine = shard_record(plan, 1);
  // edit(record) changes what it claims and keeps its fingerprint its plan's.
  const auto edited = [&](const std::function<void(json&)>& edit) {
    json record = genuine;
    edit(record);
    record["plan_fingerprint"] = plan_fingerprint(record["plan"]);
    return record;
  };
  struct Edit {
    const char* what;
    std::function<void(json&)> edit;
    const char* refusal;
  };
  const Edit kEdits[] = {
      {"the shard's boundary moved by 1000 calls, its count with it",
       [](json& r) {
         r["shard"]["first"] = r["shard"]["first"].get<std::uint64_t>() + 1000;
         r["passed"] = r["passed"].get<std::uint64_t>() - 1000;
       },
       "shard 1 of its plan is calls ["},
      {"failed counts that wrap around 2**64 with passed",
       [](json& r) {
         r["failed"] = UINT64_MAX;
         r["passed"] = r["passed"].get<std::uint64_t>() + 1;
       },
       "its counts do not add up to its calls"},
      {"passed calls lowered by 1000: counts that fall short of the calls",
       [](json& r) { r["passed"] = r["passed"].get<std::uint64_t>() - 1000; },
       "its counts do not add up to its calls"},
      {"the plan's calls grown",
       [](json& r) { r["plan"]["calls"] = r["plan"]["calls"].get<std::uint64_t>() + 1000; },
       "are not those of its lists and stride"},
      {"the strided run rewritten as a full one",
       [](json& r) {
         r["plan"]["stride"] = 1;
         r["plan"]["calls"] = std::uint64_t{2} << 32;
       },
       "shard 1 of its plan is calls ["},
      {"a shard's failed calls moved into passed, its mismatches still listed",
       [](json& r) { r["first_mismatches"] = {"mismatch: x=0x3fc00000", "mismatch: x=0x3fc00001"}; },
       "its failed count, 0, is not that of the 2 mismatches it lists"},
      {"fewer failed calls than the mismatches listed, where the list is cut",
       [](json& r) {
         r["first_mismatches"] = std::vector<std::string>(20, "mismatch: x=0x3fc00000");
         r["failed"] = 19;
         r["passed"] = r["passed"].get<std::uint64_t>() - 19;
       },
       "its failed count, 19, is not that of the 20 mismatches it lists"},
      {"the plan claiming four sweeps",
       [](json& r) { r["plan"]["sweeps"] = {"exponent", "value", "call", "cross"}; },
       "its sweeps [\"exponent\",\"value\",\"call\",\"cross\"] are not those of its lists"},
      {"a shard beyond the plan's",
       [](json& r) {
         r["shard"]["index"] = 3;
       },
       "shard 3 of a plan of 3 shards"},
      // Calls that were not made: counted with the others, and said why.
      {"passed calls moved into unchecked ones, with no reason given",
       [](json& r) {
         r["unchecked"] = 1000;
         r["passed"] = r["passed"].get<std::uint64_t>() - 1000;
       },
       "unchecked calls, and no unchecked_why"},
      {"unchecked calls added to the passed ones",
       [](json& r) {
         r["unchecked"] = 1000;
         r["unchecked_why"] = "call sweep: not run";
       },
       "its counts do not add up to its calls"},
      {"unchecked counts that wrap around 2**64 with passed",
       [](json& r) {
         r["unchecked"] = UINT64_MAX;
         r["unchecked_why"] = "call sweep: not run";
         r["passed"] = r["passed"].get<std::uint64_t>() + 1;
       },
       "its counts do not add up to its calls"},
      {"a reason for unchecked calls where there are none",
       [](json& r) { r["unchecked_why"] = "call sweep: not run"; },
       "an unchecked_why, and no unchecked call"},
      {"the count of unchecked calls taken out",
       [](json& r) { r.erase("unchecked"); },
       "no count /unchecked"},
  };
  ASSERT_EQ(file.refusal(edited([](json&) {})), "");
  // Some calls unchecked, said why: a record's own.
  ASSERT_EQ(file.refusal(edited([](json& r) {
              r["unchecked"] = 1000;
              r["unchecked_why"] = "call sweep: not run";
              r["passed"] = r["passed"].get<std::uint64_t>() - 1000;
            })),
            "");
  // A list cut at the first 20 of more mismatches is a record's own.
  ASSERT_EQ(file.refusal(edited([](json& r) {
              r["first_mismatches"] = std::vector<std::string>(20, "mismatch: x=0x3fc00000");
              r["failed"] = 1000;
              r["passed"] = r["passed"].get<std::uint64_t>() - 1000;
            })),
            "");
  for (const Edit& edit : kEdits) {
    const std::string refused = file.refusal(edited(edit.edit));
    EXPECT_NE(refused.find(edit.refusal), std::string::npos)
        << edit.what << ": refused with '" << refused << "'";
  }
}

// The plan is what every number is checked against: a plan edited under its
// old fingerprint is refused before anything is read from it.
TEST(exhaustive, RecordPlanUnderAnotherFingerprintRefused) {
  const RecordFile file;
  json record = shard_record(strided_plan(), 1);
  record["plan"]["directions"] = {"upward"};
  EXPECT_EQ(file.refusal(record), "its plan does not match its plan_fingerprint");
}

// A plan over some ranges of bit patterns (the NaNs alone) keeps them, a
// line for each, and reads back; one over every pattern names none, as a
// plan did before ranges.  Ranges that plan_json never writes are refused.
TEST(exhaustive, RecordSweptRangesReadBack) {
  PlanLists lists;
  lists.value_fns = {7.0f, -0.0f};
  lists.directions = {scalbf_util::kRoundingDirections[0], scalbf_util::kRoundingDirections[3]};
  lists.stride = 4099;
  lists.swept = scalbf_exhaustive::kNaNPatterns;
  const Plan nans(lists, 2);
  ASSERT_EQ(nans.lines().size(), 8u);
  EXPECT_EQ(nans.lines()[1].first_pattern, 0xFF80'0001u);
  EXPECT_EQ(nans.calls(), 8u * ((0x7F'FFFFu + 4098) / 4099));
  EXPECT_EQ(scalbf_util::bit_pattern(nans.operands(nans.lines()[1], 1).first), "0xff801004");
  // Ranges as a plan holds them: a list of [first, last] pairs.
  const auto ranges = [](std::initializer_list<std::pair<const char*, const char*>> pairs) {
    json list = json::array();
    for (const auto& [first, last] : pairs) list.push_back(json::array({first, last}));
    return list;
  };
  const json recorded = scalbf_exhaustive::plan_json(nans);
  ASSERT_TRUE(recorded.contains("swept"));
  EXPECT_EQ(recorded["swept"],
            ranges({{"0x7f800001", "0x7fffffff"}, {"0xff800001", "0xffffffff"}}));
  const Plan read = scalbf_exhaustive::plan_from_json(recorded);
  EXPECT_EQ(read.lists().swept, lists.swept);
  EXPECT_EQ(read.calls(), nans.calls());
  EXPECT_FALSE(scalbf_exhaustive::plan_json(strided_plan()).contains("swept"));

  const auto refusal = [&](const json& swept) -> std::string {
    json plan = recorded;
    plan["swept"] = swept;
    try {
      scalbf_exhaustive::plan_from_json(plan);
      return "";
    } catch (const scalbf_exhaustive::PlanError& error) {
      return error.what();
    }
  };
  EXPECT_NE(refusal(json::array()).find("not a list of ranges"), std::string::npos);
  EXPECT_NE(refusal(ranges({{"0x7fffffff", "0x7f800001"}})).find("not a range"), std::string::npos);
  EXPECT_NE(refusal(ranges({{"0xff800001", "0xffffffff"}, {"0x7f800001", "0x7fffffff"}}))
                .find("not a range"),
            std::string::npos);
  EXPECT_NE(refusal(json::array({json::array({"0x7f800001", 7})})).find("not a range"),
            std::string::npos);
  EXPECT_NE(refusal(ranges({{"0x00000000", "0xffffffff"}})).find("every pattern"),
            std::string::npos);
  // One range where the record counts the calls of two.
  EXPECT_NE(refusal(ranges({{"0x7f800001", "0x7fffffff"}})).find("are not those of its lists"),
            std::string::npos);
}

TEST(exhaustive, RecordTemporaryFileNames) {
  using scalbf_exhaustive::is_temporary_record_name;
  EXPECT_TRUE(is_temporary_record_name(".shard-3.json.Ab12Cz"));
  EXPECT_FALSE(is_temporary_record_name("shard-3.json"));
  EXPECT_FALSE(is_temporary_record_name(".shard-3.json"));
  EXPECT_FALSE(is_temporary_record_name(".shard-3.json.Ab1-Cz"));
}

}  // namespace
