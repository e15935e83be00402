/*
 * Checks that world event data gives back its payload only to a reader asking for the type it was
 * made from.
 */
#include "Game/World/WorldEventData.h"

#include "Base/Matrix.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST(WorldEventDataTest, ReceiversReadOnlyThePayloadOfTheirTag)
{
    const CMatrix4f matrix;
    const float amount = 0.5f;
    const SWorldEventData matrixData = MakeWorldEventData(matrix);
    const SWorldEventData amountData = MakeWorldEventData(amount);

    // Addresses are compared, not values: the block refers to the caller's object, which must
    // outlive it.
    EXPECT_EQ(GetWorldEventData<CMatrix4f>(&matrixData), &matrix);
    EXPECT_EQ(GetWorldEventData<float>(&amountData), &amount);
    EXPECT_EQ(GetWorldEventData<float>(&matrixData), nullptr);
    EXPECT_EQ(GetWorldEventData<std::string>(&amountData), nullptr);
    EXPECT_EQ(GetWorldEventData<CMatrix4f>(nullptr), nullptr);

    // A block that is not world event data carries nothing.
    const SWorldEventData foreign{0, EWorldEventDataTag::Matrix, &matrix};
    // Tag and pointer would both fit; the leading 0 alone makes it foreign.
    EXPECT_EQ(GetWorldEventData<CMatrix4f>(&foreign), nullptr);
}
} // namespace
