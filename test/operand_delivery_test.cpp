// The tests hand the routine exactly the operands they name.  A witness with
// the routine's type, in a static library compiled as the routine is,
// records the bit patterns it receives: a signalling NaN must arrive still
// signalling, and the call must raise no flag, since nothing on the way may
// compute with the operands.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "binary32_text.h"
#include "binary32_values.h"
#include "fenv_util.h"
#include "fp_bits.h"
#include "operand_witness.h"

namespace {

using namespace scalbf_test::values;
using libm::fp::from_bits;
using scalbf_util::bit_pattern;

TEST(OperandDelivery, BitPatternsArriveIntact) {
  constexpr scalbf_witness_call kOperands[] = {
      {kSignalingNaN, kFour},          {kOne, kSignalingNaN},
      {kMinusSignalingNaN, kQuietNaN}, {kMinusQuietNaN, kMinusSignalingNaN},
      {kLeastSubnormal, kMinusZero},   {kMinusMax, kPlusInf},
      {kNaNPayloadOne, kMinusNaNAllOnes},
  };
  for (const scalbf_witness_call& planned : kOperands) {
    const int raised = scalbf_util::exceptions_raised_by(
        [&] { scalbf_witness(from_bits(planned.x), from_bits(planned.fn)); });
    std::array<scalbf_witness_call, 2> received{};
    ASSERT_EQ(scalbf_witness_take(received.data(), received.size()), 1u);
    EXPECT_EQ(bit_pattern(received[0].x), bit_pattern(planned.x));
    EXPECT_EQ(bit_pattern(received[0].fn), bit_pattern(planned.fn));
    EXPECT_EQ(scalbf_util::exception_names(raised), "none")
        << "x=" << bit_pattern(planned.x) << " fn=" << bit_pattern(planned.fn);
  }
}

}  // namespace
