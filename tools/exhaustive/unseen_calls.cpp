/*
 * Makes one call of the routine with the call log switched on, then explains each function whose
 * count stayed at zero. The unseen functions are split into two lists, by whether the object
 * holding the routine defines them itself, and each list that is not empty adds one clause to the
 * answer.
 */
#include "unseen_calls.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "call_log.h"

namespace scalbf_exhaustive {
namespace {

// "a", "a and b": the names, with `word` before the last.
std::string joined(const std::vector<std::string>& names, const char* word) {
  std::string text;
  // The i == 0 test comes first because a lone name is also the last and must get no word; three
  // names give "a, b and c".
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? std::string(" ") + word + " " : ", ") + names[i];
  return text;
}

}  // namespace

std::string why_calls_are_unseen(Routine routine) {
  call_log = {.active = true};
  routine(1.0f, 4.0f);
  // Copied before the reset below, which would wipe the counts.
  const CallLog seen = call_log;
  call_log = {};
  Dl_info object{};
  // A failed lookup leaves dli_fname null, so the message falls back to "the program".
  if (dladdr(reinterpret_cast<const void*>(routine), &object) == 0) object = {};
  const std::string file = object.dli_fname != nullptr && *object.dli_fname != '\0'
                               ? object.dli_fname
                               : "the program";
  // Each function not seen, by its cause: the object defines it itself under
  // one of its names, or imports it under none.
  std::vector<std::string> bound, inlined;
  const auto sort = [&](bool unseen, const char* name, std::initializer_list<const char*> names) {
    if (!unseen) return;
    const bool own =
        std::ranges::any_of(names, [&](const char* each) {
      // One match among the aliases is enough, yet the message gives only `name`: an own _scalbnf
      // is reported as scalbnf.
      return own_definition(reinterpret_cast<const void*>(routine), each) != nullptr;
    });
    (own ? bound : inlined).emplace_back(name);
  };
  sort(seen.rintf_calls == 0, "rintf", {"rintf"});
  sort(seen.scaling_calls() == 0, "scalbnf", {"scalbnf", "_scalbnf"});
  std::string why;
  if (!bound.empty())
    why = file + " defines " + joined(bound, "and") + " itself and binds its calls to " +
          (bound.size() == 1 ? "that definition" : "those definitions") +
          " (as -Bsymbolic or a hidden alias does), where no program can interpose them";
  // Both clauses can appear, as when rintf is bound and scalbnf inlined; "; " then parts them.
  if (!inlined.empty())
    why += (why.empty() ? "" : "; ") + file + " calls no " + joined(inlined, "or") +
           " through the dynamic linker: the compiler expanded " +
           (inlined.size() == 1 ? "it" : "them") +
           " inline (as -ffast-math and -msse4.1 let it; build with -fno-builtin-rintf and "
           "-fno-builtin-scalbnf), or the calls bind to definitions that it does not export";
  return why;
}

}  // namespace scalbf_exhaustive
