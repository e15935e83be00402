/*
 * Checks small math and color helpers, the defaults of a game material, and the boxes and text
 * buffers of location records. The tests share no state; each builds its own values and compares
 * exact results. The text tests work with buffers on the engine heap, which are released through
 * the memory manager.
 */
#include "Base/Matrix.h"
#include "Base/MemoryManager.h"
#include "Base/Vector.h"
#include "GameSystem/ColorRGBA.h"
#include "GameSystem/SharedMath.h"
#include "GameSystem/World/GameMaterial.h"
#include "GameSystem/World/LocationRecord.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>

TEST(SharedMath, DistanceXZIgnoresHeight)
{
    // The heights differ by 12, but only x and z count: the root of 3*3 + 4*4 is 5.
    EXPECT_FLOAT_EQ(DistanceXZ({0, 5, 0}, {3, -7, 4}), 5.0f);
    EXPECT_FLOAT_EQ(DistanceXZ({1, 0, 1}, {1, 100, 1}), 0.0f);
}

TEST(SharedMath, TranslationMatrix)
{
    CMatrix4f matrix;
    // A leftover value off the diagonal: the comparison below fails if the function fills in the
    // translation without resetting the rest.
    matrix.m[0][1] = 7.0f;
    MakeTranslationMatrix(matrix, {1.0f, 2.0f, 3.0f});
    CMatrix4f expected;
    // The offsets sit in the last row, so points are multiplied as row vectors: (1, 1, 1) moves to
    // (2, 3, 4).
    expected.m[3][0] = 1.0f;
    expected.m[3][1] = 2.0f;
    expected.m[3][2] = 3.0f;
    EXPECT_TRUE(matrix == expected);
    EXPECT_EQ(CVector3f::TransformCoord({1, 1, 1}, matrix), CVector3f(2, 3, 4));
}

TEST(SharedMath, ColorChannelsTruncateWithoutClamping)
{
    struct SCase
    {
        float value;
        uint8_t byte;
    };
    // A channel is the value times 255, cut to an integer, of which the low byte is kept. So 0.5
    // gives 127.5 and then 127, 2.0 gives 510 and then 510 - 256 = 254, and -0.5 gives -127, which
    // is 0x81 as a byte. A value far beyond the integer range ends as 0.
    const SCase cases[] = {{1.0f, 255}, {0.5f, 127},   {0.0f, 0}, {0.999f, 254},
                           {2.0f, 254}, {-0.5f, 0x81}, {1e20f, 0}};
    for (const SCase& c : cases)
        EXPECT_EQ(SColorRGBA(c.value, 0, 0, 0).r, c.byte) << c.value;
    const SColorRGBA color(1.0f, 0.5f, 0.0f, 1.0f);
    EXPECT_EQ(color, SColorRGBA(255 / 255.0f, 0.5f, 0.0f, 1.0f));
    // Green (7f) is in the second lowest byte and blue (00) in the one above it; red and alpha,
    // both ff, take the two ends.
    EXPECT_EQ(color.Packed(), 0xff007fffu);
    EXPECT_EQ(SColorRGBA::FromVector4({1.0f, 0.5f, 0.0f, 1.0f}), color);
}

TEST(SharedMath, DefaultGameMaterial)
{
    const SGameMaterial material;
    EXPECT_EQ(material.uid, -1);
    EXPECT_EQ(material.name, "default");
    // Both colors are white with zero alpha, so their alpha is checked here among the zero factors
    // and the whole colors after the loop.
    for (const float f :
         {material.density, material.damping, material.transparency, material.conductivityHeat,
          material.conductivityElectricity, material.dirtColorFactor.a, material.dirtOpacity,
          material.dirtHeight, material.skidmarkColor.a})
        EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(material.dirtColorFactor, CColor4f(1, 1, 1, 0));
    EXPECT_EQ(material.skidmarkColor, CColor4f(1, 1, 1, 0));
    EXPECT_EQ(material.bulletCollideFactor, 1.0f);
    EXPECT_EQ(material.playEffectFactor, 1.0f);
    EXPECT_EQ(material.ricochetAngle, -1.0f);
    EXPECT_TRUE(material.inflictDamageWhenPass);
    EXPECT_FALSE(material.useHitmapLookup);
    EXPECT_EQ(material.pfx.friction, 1.0f);
    for (const float factor : material.pfx.wheelFriction)
        EXPECT_EQ(factor, 1.0f);
    EXPECT_EQ(material.pfx.restitution, 0.2f);
}

TEST(LocationRecord, BoxesGrowAndShrinkOnlyWhenBoundedAndLargeEnough)
{
    const CVector3f unboundedMin(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    const CVector3f unboundedMax(FLT_MAX, FLT_MAX, FLT_MAX);
    CLocationBox box;

    // Each face moves outward by the amount: 0 becomes -5 and 10 becomes 15.
    box.SetGrown({0, 0, 0}, {10, 10, 10}, 5.0f);
    EXPECT_EQ(box.min, CVector3f(-5, -5, -5));
    EXPECT_EQ(box.max, CVector3f(15, 15, 15));
    // A corner at -FLT_MAX on all axes marks the box as unbounded; growth is then skipped for the
    // other corner too, and max stays 10.
    box.SetGrown(unboundedMin, {10, 10, 10}, 5.0f);
    EXPECT_EQ(box.min, unboundedMin);
    EXPECT_EQ(box.max, CVector3f(10, 10, 10));
    // Moving each face inward by 5 would put both corners at 5, so the given corners are stored
    // unchanged.
    box.SetGrown({0, 0, 0}, {10, 10, 10}, -5.0f); // would leave no extent
    EXPECT_EQ(box.max, CVector3f(10, 10, 10));

    // Shrinking takes 1000 off each side: on y, 0 to 2500 becomes 1000 to 1500.
    box.SetShrunk({0, 0, 0}, {3000, 2500, 4000});
    EXPECT_EQ(box.min, CVector3f(1000, 1000, 1000));
    EXPECT_EQ(box.max, CVector3f(2000, 1500, 3000));
    // On x the corners would cross, at 1000 and 500. One axis that is too small stops the
    // shrinking on all three, however large the others are.
    box.SetShrunk({0, 0, 0}, {1500, 90000, 90000});
    EXPECT_EQ(box.min, CVector3f(0, 0, 0));
    EXPECT_EQ(box.max, CVector3f(1500, 90000, 90000));
    box.SetShrunk({0, 0, 0}, unboundedMax);
    EXPECT_EQ(box.max, unboundedMax);
    // One unbounded axis alone is not the marker.
    box.SetShrunk({-FLT_MAX, 0, 0}, {0, 3000, 3000});
    EXPECT_EQ(box.max, CVector3f(-1000, 2000, 2000));
}

TEST(LocationRecord, TextBuffersOnTheEngineHeap)
{
    char* buffer = nullptr;
    // Empty and null text both give a count of 4 and an empty string, never a null buffer. Other
    // text counts its terminator: 13 characters give 14.
    EXPECT_EQ(CopyStringToBuffer("", buffer), 4u);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(CopyStringToBuffer("location_name", buffer), 14u);
    EXPECT_STREQ(buffer, "location_name");
    EXPECT_EQ(CopyStringToBuffer(nullptr, buffer), 4u);
    EXPECT_STREQ(buffer, "");
    // The buffer comes from the engine heap, so it has to go back there and not to delete or free.
    CMemoryManager::GetInstance().Free(buffer);
}

TEST(LocationRecord, TextSetAndCopy)
{
    SLocationText record;
    // With no flags set, Set does nothing, so the flags have to be in place before the text.
    record.Set("ignored");
    EXPECT_EQ(record.text, nullptr);
    record.flags = 0x0c | 0x30;
    record.Set("near");
    EXPECT_STREQ(record.text, "near");

    SLocationText source;
    for (int i = 0; i < SLocationText::kValueCount; ++i)
        source.values[i] = i + 1;
    // Copy merges flags instead of replacing them. Of 0xf3 only the low two bits come across and
    // join the target's 0x100, giving 0x103; of 0xfe the bits 0x7c are dropped, giving 0x82.
    source.flags = 0xf3;
    source.byteFlags = 0xfe;
    CopyStringToBuffer("far", source.text);

    SLocationText copy;
    copy.flags = 0x100;
    copy.byteFlags = 0x80;
    copy.Copy(source);
    EXPECT_EQ(std::memcmp(copy.values, source.values, sizeof(copy.values)), 0);
    EXPECT_EQ(copy.flags, 0x103u);
    EXPECT_EQ(copy.byteFlags, 0x82);
    // The text is duplicated, so the two records never point at the same buffer.
    ASSERT_NE(copy.text, source.text);
    EXPECT_STREQ(copy.text, "far");

    SLocationText noText;
    // Copying from a record without text clears the earlier "far" and does not keep it.
    copy.Copy(noText);
    EXPECT_EQ(copy.text, nullptr);
}
