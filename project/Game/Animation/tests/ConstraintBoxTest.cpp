/*
 * Tests the constraint boxes one at a time, together with the factory that makes them by name, the
 * curve evaluation and the memory block that holds them. Most tests go through one helper that
 * creates a single box, wires its inputs to value slots, evaluates it and returns its output
 * slots. Inputs left empty stay unconnected, which is how the defaults are tested. The expected
 * values pin down conventions that are easy to break, such as rounding direction, angle units and
 * exact type names.
 */
#include "Base/Quaternion.h"
#include "Game/Animation/ConstraintFactory.h"
#include "Game/Animation/Constraints/Box.h"
#include "Game/Animation/Constraints/BoxMemory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace NAnimationSystem;

namespace
{
// An input given a value is connected to a slot holding it; others stay
// unconnected and read their defaults.
using BoxInput = std::optional<SPlugValue>;

SPlugValue Number(float value)
{
    SPlugValue v;
    v.SetNumber(value);
    return v;
}

SPlugValue Vector(float x, float y, float z)
{
    SPlugValue v;
    v.SetVector(CVector3f(x, y, z));
    return v;
}

// The slots are laid out with the inputs first and the outputs right behind them: input i reads
// slot i and output i writes slot kInPlugs + i. Only the output part is returned. An unknown type
// is reported and gives an empty result, so a caller must have a valid name before it indexes the
// result.
std::vector<SPlugValue> EvaluateOneBox(const std::string& type, const std::vector<BoxInput>& inputs)
{
    CConstraintFactory factory;
    CBoxMemory memory;
    const int32_t handle = factory.Create(type, memory);
    EXPECT_GE(handle, 0) << type;
    if (handle < 0)
        return {};
    CBoxBase& box = *memory.Get<CBoxBase>(handle);
    std::vector<SPlugValue> slots(CBoxBase::kInPlugs + CBoxBase::kOutPlugs);
    for (size_t plug = 0; plug < inputs.size(); ++plug)
    {
        if (!inputs[plug])
            continue;
        // Both fields are needed for a connection; a skipped plug keeps the values it was created
        // with and so reads its default.
        box.in_plugs[plug].peerBox = 0;
        box.in_plugs[plug].read_slot = static_cast<int32_t>(plug);
        slots[plug] = *inputs[plug];
    }
    for (int plug = 0; plug < CBoxBase::kOutPlugs; ++plug)
        box.out_plugs[plug].own_slot = CBoxBase::kInPlugs + plug;
    box.Evaluate(memory, slots.data(), 0.0f);
    return {slots.begin() + CBoxBase::kInPlugs, slots.end()};
}

// One row of the table below; only the first output of the box is compared.
struct SNumberCase
{
    const char* type;
    std::vector<BoxInput> inputs;
    float expected;
};
} // namespace

TEST(ConstraintBoxTest, FactoryRegistersEveryTypeUnderItsExactName)
{
    // Constructing a factory also makes it the global instance.
    CConstraintFactory factory;
    EXPECT_EQ(factory.GetTypeCount(), 62u);
    EXPECT_EQ(CConstraintFactory::GetInstance(), &factory);
    // Names match to the letter, including the space at the end of "Distance ", and the result is
    // the type's index. With 62 types the last index is 61.
    EXPECT_EQ(factory.FindType("Distance "), 12);
    EXPECT_EQ(factory.FindType("Distance"), -1);
    EXPECT_EQ(factory.FindType("Absolute (|a|)"), 25);
    EXPECT_EQ(factory.FindType("Subtract(R1 - R2)"), 61);
    CBoxMemory memory;
    EXPECT_EQ(factory.Create("Source", memory), CBoxMemory::kNoHandle)
        << "builder-made boxes are not in the factory";
}

TEST(ConstraintBoxTest, NumberBoxesComputeAsTabled)
{
    const std::nullopt_t none = std::nullopt;
    // Integer cuts toward zero, so -1.7 gives -1. Precision Numbers goes down to a multiple of the
    // second input: 7.3 by 2 gives 6 and -0.5 gives -2. Modulo keeps the sign of the first input.
    // The arctangent answers in degrees and the sine takes degrees, but the cosine takes radians
    // and the angle between points comes out in radians. Both ends of Is Between count as inside.
    // Any nonzero number, even -1, counts as true, and an unconnected condition as false.
    const SNumberCase cases[] = {
        {"Integer", {Number(-1.7f)}, -1.0f},
        {"Integer", {Number(2.9f)}, 2.0f},
        {"Integer", {Number(-2.7f)}, -2.0f},
        {"Precision Numbers", {Number(7.3f), Number(2.0f)}, 6.0f},
        {"Precision Numbers", {Number(-0.5f), Number(2.0f)}, -2.0f},
        {"Precision Numbers", {Number(7.3f), Number(0.5f)}, 7.0f},
        {"Modulo mod(a, b)", {Number(-7.0f), Number(3.0f)}, -1.0f},
        {"arctan2 (b/a)", {Number(0.0f), Number(1.0f)}, 90.0f},
        {"cos (a)", {Number(3.14159265f)}, -1.0f},
        {"Sine sin(a)", {Number(90.0f)}, 1.0f},
        {"Is Between A and B", {Number(1.0f), Number(3.0f), Number(1.0f)}, 1.0f},
        {"Is Between A and B", {Number(1.0f), Number(3.0f), Number(3.0f)}, 1.0f},
        {"Is Between A and B", {Number(1.0f), Number(3.0f), Number(3.5f)}, 0.0f},
        {"NOT", {none}, 1.0f},
        {"AND", {Number(1.0f), none}, 0.0f},
        {"XNOR", {Number(2.0f), Number(-1.0f)}, 1.0f},
        {"IF Cond Then A Else B", {Number(4.0f), Number(5.0f), none}, 5.0f},
        {"Exp (a)", {Number(1.0f)}, 2.7182817f},
        {"Angle difference (Points)", {Vector(1, 0, 0), Vector(0, 1, 0), Number(9.0f)}, 1.5707964f},
        {"Distance ", {Vector(1, 2, 3), Vector(1, 2, 5)}, 2.0f},
    };
    for (const SNumberCase& c : cases)
    {
        const std::vector<SPlugValue> out = EvaluateOneBox(c.type, c.inputs);
        // Stops here on an unknown type, since the next lines index the result.
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out[0].tag, kPlugNumber) << c.type;
        EXPECT_NEAR(out[0].payload[0], c.expected, 1e-5f) << c.type;
    }
}

TEST(ConstraintBoxTest, FloatingPointRulesDecideDomainErrors)
{
    // Nothing is clamped or replaced: infinity and NaN pass through to the output as
    // floating-point arithmetic gives them.
    EXPECT_TRUE(std::isinf(EvaluateOneBox("Divide (a/b)", {Number(1.0f), Number(0.0f)})[0].payload[0]));
    EXPECT_TRUE(std::isnan(EvaluateOneBox("arccos (a)", {Number(2.0f)})[0].payload[0]));
    EXPECT_TRUE(std::isnan(EvaluateOneBox("sqrt(a)", {Number(-1.0f)})[0].payload[0]));
}

TEST(ConstraintBoxTest, IntegerLiteralsReadAsTheirValue)
{
    SPlugValue two;
    two.tag = kPlugInteger;
    const int32_t value = 2;
    // Copies the integer's bits into the float payload, so the tag alone tells how to read them.
    // Taken as a float, the bits of 2 would be a tiny number near zero and the product would not
    // be 3.
    std::memcpy(&two.payload[0], &value, sizeof(value));
    EXPECT_FLOAT_EQ(EvaluateOneBox("Multiply (a x b)", {two, Number(1.5f)})[0].payload[0], 3.0f);
}

TEST(ConstraintBoxTest, VectorBoxesUseTheirDefaults)
{
    // The unconnected condition reads as false, so B is picked.
    const CVector3f picked =
        EvaluateOneBox("VECTOR If cond then A else B", {Vector(1, 1, 1), Vector(2, 3, 4), std::nullopt})[0]
            .GetVector();
    EXPECT_EQ(picked, CVector3f(2, 3, 4));
    // Without a third input the two points weigh the same: (2, 0, 0) and (0, 4, 0) give (1, 2, 0).
    // A weight of 1 below gives the first point.
    const CVector3f middle =
        EvaluateOneBox("Middle Point", {Vector(2, 0, 0), Vector(0, 4, 0)})[0].GetVector();
    EXPECT_EQ(middle, CVector3f(1, 2, 0));
    const CVector3f first =
        EvaluateOneBox("Middle Point", {Vector(2, 0, 0), Vector(0, 4, 0), Number(1.0f)})[0].GetVector();
    EXPECT_EQ(first, CVector3f(2, 0, 0));
    const std::vector<SPlugValue> split = EvaluateOneBox("Vector to Number", {Vector(5, 6, 7)});
    // Packs three outputs into one check, which also catches swapped components: 5 + 60 + 700 =
    // 765.
    EXPECT_EQ(split[0].payload[0] + split[1].payload[0] * 10 + split[2].payload[0] * 100, 765.0f);
    // NaN is not equal to itself, so two vectors with the same NaN component count as different.
    EXPECT_EQ(EvaluateOneBox("VECTOR Is different (V1 != V2)", {Vector(1, 2, NAN), Vector(1, 2, NAN)})[0]
                  .payload[0],
              1.0f);
    EXPECT_EQ(
        EvaluateOneBox("VECTOR Is identical (V1 == V2)", {Vector(1, 2, 3), Vector(1, 2, 3)})[0].payload[0],
        1.0f);
}

TEST(ConstraintBoxTest, RotationBoxesComposeAngleVectors)
{
    // Both conversions compose the same way, so going there and back is no
    // round trip.
    const SPlugValue base = Vector(0, 90, 0);
    const SPlugValue local = Vector(30, 0, 0);
    // Turns the local angles by the base and then feeds the result back through the opposite box
    // with the same base.
    const CVector3f global = EvaluateOneBox("Local To Global", {base, local})[0].GetVector();
    const CVector3f back =
        EvaluateOneBox("Global to local", {base, Vector(global.x, global.y, global.z)})[0].GetVector();
    EXPECT_GT((back - CVector3f(30, 0, 0)).Length(), 1.0f);

    // Both turns are about the same axis, so composing them is the same as adding the angles: 0.3
    // + 0.2 = 0.5.
    const CVector3f sum =
        EvaluateOneBox("Add (R1 + R2)", {Vector(0.3f, 0, 0), Vector(0.2f, 0, 0)})[0].GetVector();
    EXPECT_NEAR(sum.x, 0.5f, 1e-5f);
    const CVector3f difference =
        EvaluateOneBox("Subtract(R1 - R2)", {Vector(0, 0.5f, 0), Vector(0, 0.2f, 0)})[0].GetVector();
    EXPECT_NEAR(difference.y, 0.3f, 1e-5f);
    const CVector3f half =
        EvaluateOneBox("Interpolate", {Vector(0, 0, 0), Vector(0, 0, 1.0f)})[0].GetVector();
    EXPECT_NEAR(half.z, 0.5f, 1e-4f) << "an unconnected c reads 0.5";
    const CVector3f start =
        EvaluateOneBox("Interpolate", {Vector(0, 0.4f, 0), Vector(0, 0, 1.0f), Number(0)})[0].GetVector();
    EXPECT_NEAR(start.y, 0.4f, 1e-4f);
    // Scaling keeps the axis and multiplies the angle: 0.8 times 0.25 is 0.2.
    const CVector3f scaled =
        EvaluateOneBox("Rotation scaling", {Vector(0.8f, 0, 0), Number(0.25f)})[0].GetVector();
    EXPECT_NEAR(scaled.x, 0.2f, 1e-4f);
}

TEST(ConstraintBoxTest, CurvesClampAndInterpolate)
{
    // Outside the keys the end values hold, and between two keys the value runs in a straight
    // line: at 3.25 it is a quarter of the way from 40 to 0, which is 30. The count is passed
    // separately, so the last two checks use one key and none of the same array.
    const SCurveKey keys[] = {{0, 0}, {1, 10}, {2, 10}, {3, 40}, {4, 0}, {5, 5}, {6, 6}};
    EXPECT_EQ(EvaluateCurve(keys, 7, -1.0f), 0.0f);
    EXPECT_EQ(EvaluateCurve(keys, 7, 9.0f), 6.0f);
    EXPECT_FLOAT_EQ(EvaluateCurve(keys, 7, 0.5f), 5.0f);
    EXPECT_FLOAT_EQ(EvaluateCurve(keys, 7, 3.25f), 30.0f);
    EXPECT_FLOAT_EQ(EvaluateCurve(keys, 7, 5.5f), 5.5f);
    EXPECT_EQ(EvaluateCurve(keys, 1, 3.0f), 0.0f);
    EXPECT_EQ(EvaluateCurve(keys, 0, 3.0f), 0.0f);
}

TEST(ConstraintBoxTest, FullBlockRefusesAndShrinkKeepsHandles)
{
    CBoxMemory memory;
    std::vector<int32_t> handles;
    // Fills the block until it refuses, which also shows that a full block answers with kNoHandle.
    for (int32_t handle = memory.Create<CBoxBase>(); handle != CBoxMemory::kNoHandle;
         handle = memory.Create<CBoxBase>())
        handles.push_back(handle);
    ASSERT_GT(handles.size(), 100u);
    EXPECT_EQ(handles.front(), 0);
    EXPECT_LE(memory.GetUsedBytes(), CBoxMemory::kCapacity);
    // Marks the last box, the one nearest the end of the block, to see that shrinking keeps its
    // contents and its handle.
    memory.Get<CBoxBase>(handles.back())->type_id = 42;
    memory.Shrink();
    EXPECT_EQ(memory.GetBlockBytes(), memory.GetUsedBytes());
    EXPECT_EQ(memory.Get<CBoxBase>(handles.back())->type_id, 42);
    // A handle at the end of the used bytes lies past the last box and must give null.
    EXPECT_EQ(memory.Get<CBoxBase>(static_cast<int32_t>(memory.GetUsedBytes())), nullptr);
    // After shrinking, the block is exactly as large as what it holds, so there is no room for
    // another box.
    EXPECT_EQ(memory.Create<CBoxBase>(), CBoxMemory::kNoHandle);
}
