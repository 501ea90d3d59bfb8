// operands.h -- operands that drive __ieee754_scalbf down each of its paths,
// shared by the benchmark and the instruction-count driver.
//
// Every path gets kOperandCount pairs drawn from a fixed seed: the values
// vary, so neither the compiler nor the branch predictor can learn a result,
// while every pair of one path takes the same branches in the routine and in
// scalbnf (whole exponents keep x * 2**n a normal number).
#ifndef SCALBF_BENCH_OPERANDS_H
#define SCALBF_BENCH_OPERANDS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string_view>
#include <vector>

#include "fp_bits.h"

namespace scalbf_bench {

inline constexpr std::size_t kOperandCount = 4096;

enum class Path {
  kWhole,
  kClampedHigh,
  kClampedLow,
  kNotWhole,
  kNanX,
  kNanFn,
  kPlusInf,
  kMinusInf
};

struct PathName {
  Path path;
  std::string_view name;
};

inline constexpr std::array<PathName, 8> kPaths{{
    {Path::kWhole, "whole"},
    {Path::kClampedHigh, "clamped_high"},
    {Path::kClampedLow, "clamped_low"},
    {Path::kNotWhole, "not_whole"},
    {Path::kNanX, "nan_x"},
    {Path::kNanFn, "nan_fn"},
    {Path::kPlusInf, "plus_inf"},
    {Path::kMinusInf, "minus_inf"},
}};

struct Operands {
  std::vector<float> x;
  std::vector<float> fn;
};

// Operands of one path; the same ones on every call.
inline Operands make_operands(Path path) {
  std::mt19937 random(20240601u + static_cast<unsigned>(path));
  auto uniform = [&random](std::int32_t low, std::int32_t high) {
    return std::uniform_int_distribution<std::int32_t>(low, high)(random);
  };
  // +-[2**-20, 2**21): scaled by up to 2**+-90 it stays a normal number.
  auto moderate = [&] {
    const auto sign = static_cast<std::uint32_t>(uniform(0, 1)) << 31;
    const auto exponent = static_cast<std::uint32_t>(127 + uniform(-20, 20)) << 23;
    const auto mantissa = static_cast<std::uint32_t>(uniform(0, (1 << 23) - 1));
    return libm::fp::from_bits(sign | exponent | mantissa);
  };
  auto quiet_nan = [&] {
    const auto sign = static_cast<std::uint32_t>(uniform(0, 1)) << 31;
    const auto payload = static_cast<std::uint32_t>(uniform(0, (1 << 22) - 1));
    return libm::fp::from_bits(sign | 0x7FC0'0000u | payload);
  };
  // Whole and beyond 65000: an integer up to 2**24, times up to 2**100.
  auto beyond_bound = [&] {
    return static_cast<float>(uniform(65001, 1 << 24)) *
           libm::fp::from_bits(static_cast<std::uint32_t>(127 + uniform(0, 100)) << 23);
  };
  constexpr float kInfinity = std::numeric_limits<float>::infinity();

  Operands operands;
  for (std::size_t i = 0; i < kOperandCount; ++i) {
    float x = moderate();
    float fn = static_cast<float>(uniform(-90, 90));
    switch (path) {
      case Path::kWhole:
        break;
      case Path::kClampedHigh:
        fn = beyond_bound();
        break;
      case Path::kClampedLow:
        fn = -beyond_bound();
        break;
      case Path::kNotWhole:
        fn += static_cast<float>(uniform(1, 255)) / 256.0f;
        break;
      case Path::kNanX:
        x = quiet_nan();
        break;
      case Path::kNanFn:
        fn = quiet_nan();
        break;
      case Path::kPlusInf:
        fn = kInfinity;
        break;
      case Path::kMinusInf:
        fn = -kInfinity;
        break;
    }
    operands.x.push_back(x);
    operands.fn.push_back(fn);
  }
  return operands;
}

}  // namespace scalbf_bench

#endif  // SCALBF_BENCH_OPERANDS_H
