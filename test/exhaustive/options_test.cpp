// The verifier's command line: each kind of bad one refused, naming what is
// wrong, and the sweeps that good ones choose.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "options.h"

namespace {

using scalbf_exhaustive::Options;
using scalbf_exhaustive::parse_options;
using scalbf_exhaustive::UsageError;

// Runs parse_options on words as a program would get them. Its arguments are mutable char
// pointers, so the literals are first copied into strings; that vector is complete before any
// data() is taken, since growing it could move short strings and leave the pointers dangling. The
// pointers are good only until this returns.
Options parse(std::initializer_list<const char*> words) {
  std::vector<std::string> strings(words.begin(), words.end());
  std::vector<char*> args;
  args.reserve(strings.size());
  for (std::string& s : strings) args.push_back(s.data());
  return parse_options(args);
}

// One refused command line. The list refers to its words without owning them.
struct BadLine {
  std::initializer_list<const char*> args;
  const char* named;  // what the message must name
};

// Named exhaustive.* in CTest, with the verifier's other tests.
TEST(exhaustive, OptionsRefuseBadCommandLines) {
  const BadLine kBad[] = {
      {{"--shard=3/3"}, "'3/3'"},
      {{"--shard=0/0"}, "'0/0'"},
      {{"--shard=one/2"}, "'one/2'"},
      {{"--shard=1"}, "'1'"},
      {{"--shard=0/4294967297"}, "'0/4294967297'"},
      {{"--stride=0"}, "--stride"},
      {{"--stride=4294967297"}, "--stride"},
      {{"--threads=0"}, "--threads"},
      {{"--threads=two"}, "--threads"},
      {{"--rounding=nearest,sideways"}, "'sideways'"},
      {{"--rounding="}, "--rounding"},
      {{"--sweep=diagonal"}, "--sweep"},
      {{"--x=1,abc"}, "--x 'abc'"},
      {{"--x=1e39"}, "--x '1e39'"},
      {{"--fn="}, "--fn"},
      {{"--fn=5..3"}, "--fn '5..3'"},
      {{"--fn=0..16777217"}, "--fn '0..16777217'"},
      {{"--frobnicate"}, "--frobnicate"},
      {{"--record="}, "--record"},
      {{"--library="}, "--library"},
      // An option whose value is missing does not take the next option as it.
      {{"--record=", "--threads=1"}, "--record"},
      {{"--x=", "--rounding=nearest"}, "--x"},
      {{"--library", "--quick"}, "--library"},
      {{"--sweep=exponent,diagonal"}, "'diagonal'"},
      {{"--sweep=value,"}, "--sweep ''"},
      {{"--submission="}, "--submission"},
      {{"--timeout=0"}, "--timeout"},
      {{"--timeout=soon"}, "--timeout"},
      {{"--timeout=nan"}, "--timeout"},
      {{"--timeout=inf"}, "--timeout"},
      {{"--quick", "--stride=3"}, "--quick"},
      {{"--sweep=value", "--x=1"}, "--x"},
      {{"--sweep=exponent", "--fn=1"}, "--fn"},
      {{"--stride=3", "--stride=5"}, "--stride"},
      {{"--swept="}, "--swept"},
      {{"--swept=inf"}, "--swept 'inf'"},
      // The cross sweep, in the default plan or named, takes no bit patterns.
      {{"--swept=nan"}, "--swept=nan"},
      {{"--sweep=value,cross", "--swept=nan"}, "--swept=nan"},
  };
  for (const BadLine& line : kBad) {
    std::string shown;
    for (const char* arg : line.args) shown += std::string(arg) + " ";
    try {
      parse(line.args);
      ADD_FAILURE() << shown << "was accepted";
    } catch (const UsageError& error) {
      EXPECT_NE(std::string(error.what()).find(line.named), std::string::npos)
          << shown << "refused with '" << error.what() << "', which does not name "
          << line.named;
    }
  }
}

TEST(exhaustive, OptionsChooseTheSweeps) {
  const Options all = parse({});
  EXPECT_EQ(all.lists.exponent_xs.size(), 19u);
  EXPECT_EQ(all.lists.call_xs.size(), 8u);
  EXPECT_EQ(all.lists.cross_xs.size(), 2048u);
  EXPECT_GE(all.lists.value_fns.size(), 640u);
  EXPECT_EQ(all.lists.directions.size(), 4u);
  EXPECT_EQ(all.lists.stride, 1u);

  // --x alone: the exponent sweep.
  const Options xs = parse({"--x=1.5,-0", "--rounding=upward"});
  EXPECT_EQ(xs.lists.exponent_xs.size(), 2u);
  EXPECT_TRUE(xs.lists.value_fns.empty() && xs.lists.call_xs.empty() && xs.lists.cross_xs.empty());
  ASSERT_EQ(xs.lists.directions.size(), 1u);
  EXPECT_EQ(xs.lists.directions[0].name, "upward");

  // A chosen sweep takes --x as its list.
  const Options cross = parse({"--sweep=cross", "--x=bits:7f800001"});
  ASSERT_EQ(cross.lists.cross_xs.size(), 1u);
  EXPECT_TRUE(cross.lists.exponent_xs.empty() && cross.lists.call_xs.empty());
  EXPECT_FALSE(cross.lists.cross_fns.empty());

  // A list of sweeps.
  const Options two = parse({"--sweep=exponent,value"});
  EXPECT_EQ(two.lists.exponent_xs.size(), 19u);
  EXPECT_GE(two.lists.value_fns.size(), 640u);
  EXPECT_TRUE(two.lists.call_xs.empty() && two.lists.cross_xs.empty());

  // The NaNs alone, for the sweeps over bit patterns; every pattern by default.
  EXPECT_EQ(all.lists.swept, scalbf_exhaustive::kEveryPattern);
  const Options nans = parse({"--sweep=exponent,value,call", "--swept=nan"});
  EXPECT_EQ(nans.lists.swept, scalbf_exhaustive::kNaNPatterns);
  EXPECT_EQ(parse({"--swept=all"}).lists.swept, scalbf_exhaustive::kEveryPattern);

  const Options ranges = parse({"--fn=-3..3,0.5", "--quick", "--shard=2/5", "--threads=3"});
  EXPECT_EQ(ranges.lists.value_fns.size(), 8u);
  EXPECT_EQ(ranges.lists.stride, scalbf_exhaustive::kQuickStride);
  EXPECT_EQ(ranges.shard, 2u);
  EXPECT_EQ(ranges.shards, 5u);
  EXPECT_EQ(ranges.threads, 3u);
}

}  // namespace
