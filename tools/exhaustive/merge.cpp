// scalbf-exhaustive merge RECORD...: the records of a sharded run, each
// checked against its own plan (record.h: read_record), then together: one
// complete run of one plan, by one verifier on one library file with one C
// library, loader and emulator; and their totals.  Only a complete run in
// which every call was made and matched passes.
#include <dirent.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <string>
#include <vector>

#include "merge.h"
#include "record.h"

namespace scalbf_exhaustive {
namespace {

using nlohmann::json;

// Every call made matched, but not every call of the plan was made.
constexpr int kUncheckedStatus = 3;

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// 1, 5, 6, 7 as 1,5-7: the form of submit.sh --only and Slurm's --array.
std::string as_ranges(const std::vector<std::uint64_t>& indexes) {
  std::string text;
  for (std::size_t i = 0; i < indexes.size();) {
    std::size_t j = i;
    while (j + 1 < indexes.size() && indexes[j + 1] == indexes[j] + 1) ++j;
    if (!text.empty()) text += ',';
    text += std::to_string(indexes[i]);
    if (j > i) text.append("-").append(std::to_string(indexes[j]));
    i = j + 1;
  }
  return text;
}

// Refuses the set of records: exit status 1, with the reason.
int refuse(const std::string& reason) {
  std::fprintf(stderr, "scalbf-exhaustive: merge: %s\n", reason.c_str());
  return 1;
}

// Names the temporary record files in the records' folders: what an
// interrupted write leaves.  They are never read.
void note_temporary_files(const std::vector<std::string>& paths) {
  std::set<std::string> folders;
  for (const std::string& path : paths) {
    const std::size_t slash = path.rfind('/');
    folders.insert(slash == std::string::npos ? "." : path.substr(0, slash));
  }
  for (const std::string& folder : folders) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) continue;
    while (const dirent* entry = readdir(dir))
      if (is_temporary_record_name(entry->d_name))
        std::fprintf(stderr,
                     "scalbf-exhaustive: merge: %s/%s is the temporary file of an unfinished "
                     "record; it is not read\n",
                     folder.c_str(), entry->d_name);
    closedir(dir);
  }
}

// For a binding on which the records disagree: the records that differ from
// the most common value.
std::string odd_ones(const std::vector<Record>& records, std::size_t binding) {
  std::map<std::string, std::vector<std::string>> by_value;
  for (const Record& record : records)
    by_value[record.bindings[binding].second.dump()].push_back(record.path);
  auto common = by_value.begin();
  for (auto it = by_value.begin(); it != by_value.end(); ++it)
    if (it->second.size() > common->second.size()) common = it;
  std::vector<std::string> odd;
  for (const auto& [value, paths] : by_value)
    if (value != common->first)
      for (const std::string& path : paths) odd.emplace_back(path).append(" (").append(value) += ')';
  std::string text = joined(odd);
  const std::size_t others = common->second.size();
  text += " against " + std::to_string(others) + (others == 1 ? " record" : " records") +
          " with " + common->first;
  return text;
}

std::string plural(const std::string& name) {
  return name.ends_with('y') ? name.substr(0, name.size() - 1) + "ies" : name + "s";
}

// What runs the missing shards: submit.sh --only for the records of a Slurm
// submission, the verifier's own --shard and --record otherwise.
std::string how_to_run(const Record& reference, std::uint64_t count,
                       const std::vector<std::uint64_t>& missing) {
  if (reference.submission) return "resubmit them with --only=" + as_ranges(missing);
  const std::size_t slash = reference.path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : reference.path.substr(0, slash + 1);
  const std::string shard = missing.size() == 1 ? std::to_string(missing.front()) : "I";
  std::string advice = missing.size() == 1 ? "run it" : "run each";
  advice.append(" with the run's options and --shard=").append(shard).append("/");
  advice.append(std::to_string(count)).append(" --record=").append(folder).append("shard-");
  advice.append(shard).append(".json");
  if (missing.size() > 1) advice.append(", for I in ").append(as_ranges(missing));
  return advice;
}

}  // namespace

int run_merge(std::span<char* const> args) {
  // --partial: the shards of a run still in progress, checked as parts of
  // one run; the missing ones are listed, not refused.  --submission=ID:
  // the records of one Slurm submission; the others in the folder are left
  // out, and named.
  bool partial = false;
  std::optional<std::string> submission;
  while (!args.empty() && std::string_view(args.front()).starts_with("--")) {
    const std::string_view option = args.front();
    if (option == "--partial") {
      partial = true;
    } else if (option.starts_with("--submission=") && option.size() > 13) {
      submission = std::string(option.substr(13));
    } else {
      std::fprintf(stderr,
                   "scalbf-exhaustive: merge: unknown option '%s' (want --partial, "
                   "--submission=ID, then the records)\n",
                   args.front());
      return 2;
    }
    args = args.subspan(1);
  }
  if (args.empty()) return refuse("no records given");
  const std::vector<std::string> paths(args.begin(), args.end());
  note_temporary_files(paths);
  std::vector<Record> records;
  for (const std::string& path : paths) {
    try {
      Record record = read_record(path);
      if (submission && record.submission != submission) {
        std::fprintf(stderr, "scalbf-exhaustive: merge: %s is a record of %s, not of submission %s; "
                             "left out\n",
                     path.c_str(),
                     record.submission ? ("submission " + *record.submission).c_str()
                                       : "no submission",
                     submission->c_str());
        continue;
      }
      records.push_back(std::move(record));
    } catch (const MalformedRecord& problem) {
      std::fprintf(stderr, "scalbf-exhaustive: merge: %s: %s\n", path.c_str(), problem.what());
      return 2;
    } catch (const std::exception& problem) {  // whatever reading the file threw
      std::fprintf(stderr, "scalbf-exhaustive: merge: %s: cannot be read: %s\n", path.c_str(),
                   problem.what());
      return 2;
    }
  }
  if (records.empty()) return refuse("no record of submission " + *submission);

  const Record& reference = records.front();
  for (const Record& record : records) {
    if (record.format_version != reference.format_version)
      return refuse("records of format versions " + std::to_string(reference.format_version) +
                    " (" + reference.path + ") and " + std::to_string(record.format_version) +
                    " (" + record.path + ")");
    if (record.plan_fingerprint != reference.plan_fingerprint)
      return refuse("records of different plans: " + reference.path + " has plan " +
                    reference.plan_fingerprint + ", " + record.path + " has plan " +
                    record.plan_fingerprint);
  }
  for (std::size_t binding = 0; binding < reference.bindings.size(); ++binding)
    for (const Record& record : records)
      if (record.bindings[binding].second != reference.bindings[binding].second)
        return refuse("records of different " + plural(reference.bindings[binding].first) +
                      ": " + odd_ones(records, binding));

  const std::uint64_t count = reference.plan["shards"], calls = reference.plan["calls"];
  std::map<std::uint64_t, std::vector<const Record*>> by_index;
  for (const Record& record : records) by_index[record.index].push_back(&record);
  std::vector<std::uint64_t> missing;
  std::vector<std::string> repeated;
  for (std::uint64_t index = 0; index < count; ++index) {
    const auto found = by_index.find(index);
    if (found == by_index.end()) {
      missing.push_back(index);
    } else if (found->second.size() > 1) {
      std::vector<std::string> files;
      for (const Record* record : found->second) files.push_back(record->path);
      repeated.push_back(std::to_string(index) + " (" + joined(files) + ")");
    }
  }
  std::string problems;
  if (!missing.empty() && !partial)
    problems += "; missing shards " + as_ranges(missing) + " of 0.." + std::to_string(count - 1) +
                "; " + how_to_run(reference, count, missing);
  if (!repeated.empty()) problems += "; shards given more than once: " + joined(repeated);
  if (!problems.empty()) return refuse("not one complete run" + problems);

  // Each record's calls follow from its index, so complete and unrepeated
  // shards cover the plan's calls once; the counts are each at most their
  // shard's calls, and so add up without wrapping.
  std::uint64_t passed = 0, failed = 0, unchecked = 0;
  std::vector<std::uint64_t> with_unchecked;
  for (const auto& [index, shard] : by_index) {
    passed += shard.front()->passed;
    failed += shard.front()->failed;
    unchecked += shard.front()->unchecked;
    if (shard.front()->unchecked > 0) with_unchecked.push_back(index);
  }
  if (missing.empty())
    std::printf("merged %llu shards of plan %s: calls [0, %llu)\n",
                static_cast<unsigned long long>(count), reference.plan_fingerprint.c_str(),
                static_cast<unsigned long long>(calls));
  else
    std::printf("merged %llu of %llu shards of plan %s; missing shards %s\n",
                static_cast<unsigned long long>(count - missing.size()),
                static_cast<unsigned long long>(count), reference.plan_fingerprint.c_str(),
                as_ranges(missing).c_str());
  std::printf("library %s, sha256 %s\n", reference.library.value("path", "").c_str(),
              reference.library.value("sha256", "").c_str());
  for (const auto& [index, shard] : by_index)
    if (shard.front()->failed > 0) {
      std::printf("shard %llu: %llu failed\n", static_cast<unsigned long long>(index),
                  static_cast<unsigned long long>(shard.front()->failed));
      for (const std::string& mismatch : shard.front()->first_mismatches)
        std::printf("%s\n", mismatch.c_str());
    }
  if (!with_unchecked.empty())
    std::printf("shards %s: %s\n", as_ranges(with_unchecked).c_str(),
                by_index[with_unchecked.front()].front()->unchecked_why.c_str());
  const std::string totals = totals_line(passed, failed, unchecked);
  if (missing.empty())
    std::printf("%s\n", totals.c_str());
  else
    std::printf("a partial run, %llu of %llu shards: %s\n",
                static_cast<unsigned long long>(count - missing.size()),
                static_cast<unsigned long long>(count), totals.c_str());
  if (failed != 0) return 1;
  // Calls the run was to check and did not: of missing shards, or of a call
  // sweep that was not run.
  return unchecked != 0 || !missing.empty() ? kUncheckedStatus : 0;
}

}  // namespace scalbf_exhaustive
