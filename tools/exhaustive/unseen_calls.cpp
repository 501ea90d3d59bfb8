/*
 * Calls a routine once with known arguments, and a second time if needed, to learn whether its
 * calls of rintf and scalbnf reach the shared call_log. Each call must first give the right
 * result, flags and control word, since a wrong outcome is reported before anything about calls.
 * If a function stays absent from the log in both calls, the dynamic linker is asked about the
 * routine's object to explain why. The answer is a pair of strings: why calls are unseen, then
 * what the routine did wrong; both are empty when both functions were seen.
 */
#include "unseen_calls.h"

#include <dlfcn.h>

#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "binary32_text.h"
#include "call_log.h"
#include "fenv_util.h"
#include "fp_bits.h"

namespace scalbf_exhaustive {
namespace {

// "a", "a and b": the names, with `word` before the last.
std::string joined(const std::vector<std::string>& names, const char* word) {
  std::string text;
  // With "and", one name gives "rintf" and two give "rintf and scalbnf"; a comma would appear only
  // from three names on.
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? std::string(" ") + word + " " : ", ") + names[i];
  return text;
}

// One call of the probe, rounding to nearest with no flag raised: what it
// gave, and the calls it made.
struct ProbeCall {
  float result;
  int raised;
  scalbf_util::ControlWord left;
  CallLog seen;
};

ProbeCall call_once(Routine routine, scalbf_util::ControlWord caller) {
  ProbeCall made{};
  // A fresh log for each call, so that the counts belong to this call alone.
  call_log = {.active = true};
  scalbf_util::clear_exceptions();
  made.result = routine(1.0f, 4.0f);
  // Read straight after the call, before other code can raise a flag that would be blamed on the
  // routine.
  made.raised = scalbf_util::raised_exceptions();
  made.left = scalbf_util::control_word();
  // Copied before the reset below, which empties the log and ends the logging.
  made.seen = call_log;
  call_log = {};
  // Undoes a change the routine made, so that later code runs under the caller's settings; `left`
  // still holds the changed word for outcome_fault.
  if (made.left != caller) scalbf_util::set_control_word(caller);
  return made;
}

// What is wrong with the probe's outcome, or "".
std::string outcome_fault(const ProbeCall& made, scalbf_util::ControlWord caller) {
  // 1 * 2^4 = 16: the biased exponent is 127 + 4 = 0x83, which shifted left by 23 is 0x41800000.
  // The result is exact, so any flag raised is spurious.
  constexpr std::uint32_t kSixteen = 0x4180'0000;
  std::string checks;
  const auto add = [&](const std::string& name) { checks += (checks.empty() ? "" : ", ") + name; };
  // Compares bits, not values, so that a NaN also shows up as a plain mismatch.
  if (libm::fp::to_bits(made.result) != kSixteen) add("result");
  for (const scalbf_util::Exception& exception : scalbf_util::kExceptions)
    if ((made.raised & exception.flag) != 0) add("spurious " + std::string(exception.name));
  if (made.left != caller) add(scalbf_util::control_changes(caller, made.left));
  if (checks.empty()) return "";
  return "the routine failed on " + std::string(kProbeCall) + ": " + checks + ": expected " +
         scalbf_util::bit_pattern(kSixteen) + " [none], got " +
         scalbf_util::bit_pattern(made.result) + " [" +
         scalbf_util::exception_names(made.raised) + "]";
}

// Why the calls that `seen` lacks cannot be seen; "" where both were seen.
std::string why_unseen(Routine routine, const CallLog& seen) {
  Dl_info object{};
  // dladdr returns 0 when no loaded object holds the address; the cleared struct then leads to the
  // name "the program".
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
      return own_definition(reinterpret_cast<const void*>(routine), each) != nullptr;
    });
    (own ? bound : inlined).emplace_back(name);
  };
  sort(seen.rintf_calls == 0, "rintf", {"rintf"});
  // Scaling has two names, and a definition of either one in the object counts as its own.
  sort(seen.scaling_calls() == 0, "scalbnf", {"scalbnf", "_scalbnf"});
  std::string why;
  if (!bound.empty())
    why = file + " defines " + joined(bound, "and") + " itself and binds its calls to " +
          (bound.size() == 1 ? "that definition" : "those definitions") +
          " (as -Bsymbolic or a hidden alias does), where no program can interpose them";
  // Both causes can hold at once, one for each function; the two sentences are then joined by ";
  // ".
  if (!inlined.empty())
    why += (why.empty() ? "" : "; ") + file + " calls no " + joined(inlined, "or") +
           " through the dynamic linker: the compiler expanded " +
           (inlined.size() == 1 ? "it" : "them") +
           " inline (as -ffast-math and -msse4.1 let it; build with -fno-builtin-rintf and "
           "-fno-builtin-scalbnf), or the calls bind to definitions that it does not export";
  return why;
}

}  // namespace

CallProbe probe_calls(Routine routine) {
  const scalbf_util::ScopedRounding nearest(FE_TONEAREST);
  // Taken after the rounding is set, so that the comparison is with the word the routine was
  // really called under.
  const scalbf_util::ControlWord caller = scalbf_util::control_word();
  const ProbeCall first = call_once(routine, caller);
  if (std::string fault = outcome_fault(first, caller); !fault.empty()) return {"", fault};
  if (first.seen.rintf_calls > 0 && first.seen.scaling_calls() > 0) return {};
  // A second call tells a routine whose calls vary from one whose calls are never seen.
  const ProbeCall again = call_once(routine, caller);
  if (std::string fault = outcome_fault(again, caller); !fault.empty())
    return {"", fault + ", when called so a second time"};
  std::vector<std::string> seen_later;
  if (first.seen.rintf_calls == 0 && again.seen.rintf_calls > 0) seen_later.emplace_back("rintf");
  if (first.seen.scaling_calls() == 0 && again.seen.scaling_calls() > 0)
    seen_later.emplace_back("scalbnf");
  if (!seen_later.empty())
    return {"", "the routine made no call of " + joined(seen_later, "or") + " on " +
                    std::string(kProbeCall) + ", and made " +
                    (seen_later.size() == 1 ? "it" : "them") +
                    " when called so a second time: its calls change from call to call"};
  // Whatever the first call lacked, the second lacked too, so the first log is enough to name the
  // functions.
  return {why_unseen(routine, first.seen), ""};
}

}  // namespace scalbf_exhaustive
