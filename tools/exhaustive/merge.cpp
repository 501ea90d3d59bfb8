// scalbf-exhaustive merge RECORD...: the records of a sharded run, checked
// to make one complete run of one plan on one library file, and their
// totals.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "record.h"

namespace scalbf_exhaustive {
namespace {

using nlohmann::json;

struct Shard {
  std::string path;
  json record;
  std::uint64_t index, first, end, passed, failed;
};

// A record that cannot be read or is not one: exit status 2.
struct Malformed {
  std::string message;
};

std::uint64_t count_at(const json& record, const json::json_pointer& at) {
  if (!record.contains(at) || !record.at(at).is_number_unsigned())
    throw Malformed{"no count " + at.to_string()};
  return record.at(at).get<std::uint64_t>();
}

std::string string_at(const json& record, const json::json_pointer& at) {
  if (!record.contains(at) || !record.at(at).is_string())
    throw Malformed{"no string " + at.to_string()};
  return record.at(at).get<std::string>();
}

Shard read_shard(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw Malformed{"cannot be read"};
  json record = json::parse(file, nullptr, false);
  if (record.is_discarded()) throw Malformed{"not JSON"};
  if (!record.is_object() || record.value("format", "") != kRecordFormat)
    throw Malformed{"not a scalbf-exhaustive record"};
  if (record.value("format_version", 0) != kRecordFormatVersion)
    throw Malformed{"a record of another format version"};
  if (!record.contains("plan") || !record["plan"].is_object()) throw Malformed{"no plan"};
  if (string_at(record, "/plan_fingerprint"_json_pointer) != plan_fingerprint(record["plan"]))
    throw Malformed{"its plan does not match its plan_fingerprint"};
  string_at(record, "/library/sha256"_json_pointer);
  Shard shard{path,
              record,
              count_at(record, "/shard/index"_json_pointer),
              count_at(record, "/shard/first"_json_pointer),
              count_at(record, "/shard/end"_json_pointer),
              count_at(record, "/passed"_json_pointer),
              count_at(record, "/failed"_json_pointer)};
  if (count_at(record, "/plan/shards"_json_pointer) == 0) throw Malformed{"a plan of 0 shards"};
  count_at(record, "/plan/calls"_json_pointer);
  if (shard.first > shard.end || shard.passed + shard.failed != shard.end - shard.first)
    throw Malformed{"its counts do not add up to its calls"};
  return shard;
}

std::string list(const std::vector<std::uint64_t>& indexes) {
  std::string text;
  for (std::uint64_t index : indexes) text += (text.empty() ? "" : ", ") + std::to_string(index);
  return text;
}

// Refuses the set of records: exit status 1, with the reason.
int refuse(const std::string& reason) {
  std::fprintf(stderr, "scalbf-exhaustive: merge: %s\n", reason.c_str());
  return 1;
}

}  // namespace

int run_merge(std::span<char* const> paths) {
  if (paths.empty()) return refuse("no records given");
  std::vector<Shard> shards;
  for (const char* path : paths) {
    try {
      shards.push_back(read_shard(path));
    } catch (const Malformed& problem) {
      std::fprintf(stderr, "scalbf-exhaustive: merge: %s: %s\n", path, problem.message.c_str());
      return 2;
    }
  }

  const Shard& reference = shards.front();
  const std::string fingerprint = reference.record["plan_fingerprint"];
  const std::string library = reference.record["library"]["sha256"];
  for (const Shard& shard : shards) {
    if (shard.record["plan_fingerprint"] != fingerprint)
      return refuse("records of different plans: " + reference.path + " has plan " +
                    fingerprint + ", " + shard.path + " has plan " +
                    shard.record["plan_fingerprint"].get<std::string>());
    if (shard.record["library"]["sha256"] != library)
      return refuse("records of different library files: " + reference.path + " tested " +
                    reference.record["library"].dump() + ", " + shard.path + " tested " +
                    shard.record["library"].dump());
  }

  const json& plan = reference.record["plan"];
  const std::uint64_t count = plan["shards"], calls = plan["calls"];
  std::map<std::uint64_t, const Shard*> by_index;
  std::vector<std::uint64_t> duplicated, missing, outside;
  for (const Shard& shard : shards) {
    if (shard.index >= count)
      outside.push_back(shard.index);
    else if (!by_index.emplace(shard.index, &shard).second &&
             (duplicated.empty() || duplicated.back() != shard.index))
      duplicated.push_back(shard.index);
  }
  for (std::uint64_t index = 0; index < count && missing.size() <= 1000; ++index)
    if (!by_index.contains(index)) missing.push_back(index);
  std::string problems;
  const std::string of = " of 0.." + std::to_string(count - 1);
  if (!missing.empty()) problems += "; missing shards " + list(missing) + of;
  if (!duplicated.empty()) problems += "; shards given more than once: " + list(duplicated);
  if (!outside.empty()) problems += "; shards outside 0.." + std::to_string(count - 1) + ": " + list(outside);
  if (!problems.empty()) return refuse("not one complete run" + problems);

  std::uint64_t next = 0, passed = 0, failed = 0;
  for (const auto& [index, shard] : by_index) {
    if (shard->first != next)
      return refuse("shard " + std::to_string(index) + " starts at call " +
                    std::to_string(shard->first) + ", not at " + std::to_string(next) +
                    " where the shard before it ended");
    next = shard->end;
    passed += shard->passed;
    failed += shard->failed;
  }
  if (next != calls)
    return refuse("the shards end at call " + std::to_string(next) + ", the plan has " +
                  std::to_string(calls));

  std::printf("merged %llu shards of plan %s: calls [0, %llu)\n",
              static_cast<unsigned long long>(count), fingerprint.c_str(),
              static_cast<unsigned long long>(calls));
  std::printf("library %s, sha256 %s\n", reference.record["library"].value("path", "").c_str(),
              library.c_str());
  for (const auto& [index, shard] : by_index)
    if (shard->failed > 0) {
      std::printf("shard %llu: %llu failed\n", static_cast<unsigned long long>(index),
                  static_cast<unsigned long long>(shard->failed));
      if (const auto found = shard->record.find("first_mismatches");
          found != shard->record.end() && found->is_array())
        for (const json& mismatch : *found)
          if (mismatch.is_string()) std::printf("%s\n", mismatch.get<std::string>().c_str());
    }
  std::printf("%llu passed, %llu failed\n", static_cast<unsigned long long>(passed),
              static_cast<unsigned long long>(failed));
  return failed == 0 ? 0 : 1;
}

}  // namespace scalbf_exhaustive
