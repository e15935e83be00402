/*
 * Checks the vector, colour, matrix and bounding box types against results worked out by hand.
 * Vectors and colours can be built with a recorder as their notification target; it keeps a
 * snapshot of every call, so the tests can count notifications as well as compare values. Matrix
 * tests send points through row-vector transforms, where the fourth row holds the move and the
 * order of a product decides which transform acts first.
 */
#include "Kernel/VRBoundingBox.h"
#include "Kernel/VRColor.h"
#include "Kernel/VRMatrix.h"
#include "Kernel/VRModelVertex.h"
#include "Kernel/VRRotation.h"
#include "Kernel/VRVector3.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vireo;

namespace
{
// Copies the components at the moment of the call, so a test can tell that the new value was
// stored before the notification went out. The source pointer is compared but not read through.
struct SVectorRecorder : CVector3::INotify
{
    struct SCall
    {
        int32_t user;
        float x, y, z;
        const CVector3* source;
    };
    void OnChanged(int32_t user, const CVector3& value) override
    {
        calls.push_back({user, value.x, value.y, value.z, &value});
    }
    std::vector<SCall> calls;
};

struct SColorRecorder : CColor::INotify
{
    void OnChanged(int32_t user, const CColor& value) override
    {
        users.push_back(user);
        packed.push_back(value.GetPacked());
    }
    std::vector<int32_t> users;
    std::vector<uint32_t> packed;
};

void ExpectVectorNear(const CVector3& v, float x, float y, float z)
{
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

// Takes the point by value because Transform changes its object in place; true adds the fourth
// row, the move.
CVector3 TransformedPoint(const CMatrix& m, CVector3 p) { return p.Transform(m, true); }
} // namespace

TEST(VRVector3, EveryInPlaceChangeNotifiesOnceAfterStoring)
{
    SVectorRecorder recorder;
    CVector3 v(&recorder, 17);

    v.Set(1, 2, 3);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].user, 17);
    EXPECT_EQ(recorder.calls[0].source, &v);
    EXPECT_EQ(recorder.calls[0].x, 1.0f);
    EXPECT_EQ(recorder.calls[0].z, 3.0f);

    v.SetX(5, false);
    v.SetY(6, false);
    EXPECT_EQ(recorder.calls.size(), 1u);
    v.SetZ(7, true);
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_EQ(recorder.calls[1].x, 5.0f);
    EXPECT_EQ(recorder.calls[1].z, 7.0f);

    // Six changing calls with one notification apiece take the count from 2 to 8.
    v.CrossProduct(CVector3(0, 0, 1));
    v.Minimize(CVector3(0, 0, 0));
    v.Maximize(CVector3(-1, -1, -1));
    v.InterpolateLinear(CVector3(1, 1, 1), 0.5f);
    v.Transform(CMatrix(), true);
    v.Normalize();
    EXPECT_EQ(recorder.calls.size(), 8u);

    // Reads, operators and plain component writes stay silent.
    v[0] = 4;
    const CVector3 sum = v + v;
    (void)(v * 2.0f);
    (void)v.Length();
    (void)(v == sum);
    EXPECT_EQ(recorder.calls.size(), 8u);
    EXPECT_EQ(sum.GetTarget(), nullptr);
}

TEST(VRVector3, CopiesAndSetsNeverMoveTheTarget)
{
    SVectorRecorder first, second;
    CVector3 a(&first, 1);
    CVector3 b(&second, 2);
    a.Set(1, 2, 3);

    const CVector3 copy(a);
    EXPECT_EQ(copy.GetTarget(), nullptr);
    EXPECT_EQ(copy.GetUser(), 0);

    // Set copies the components and notifies b's own target, while the assignment copies silently.
    // Neither touches the target or user id, so first still holds just the call from a.Set.
    b.Set(a);
    b = a;
    EXPECT_EQ(b.GetTarget(), &second);
    EXPECT_EQ(b.GetUser(), 2);
    EXPECT_EQ(first.calls.size(), 1u);
    ASSERT_EQ(second.calls.size(), 1u); // Set notifies, assignment does not
    EXPECT_EQ(second.calls[0].user, 2);

    CRotation r(&second, 3);
    r.SetRotation(CRotation(0.1f, 0.2f, 0.3f));
    r.Set(CVector3(1, 1, 1));
    EXPECT_EQ(second.calls.size(), 3u);
    EXPECT_EQ(second.calls.back().user, 3);
}

TEST(VRVector3, StoredFormAndVertexCarryTheComponents)
{
    const float stored[4] = {1, 2, 3, 9};
    const CVector3 v = CVector3::FromStored(stored);
    float back[4] = {};
    // The fourth stored float is no component, yet it must survive the trip. Since back starts
    // zeroed, the 9 can come only from the vector, and here even from a copy of it.
    CVector3(v).ToStored(back);
    EXPECT_EQ(std::vector<float>(back, back + 4), std::vector<float>(stored, stored + 4));

    SModelVertex vertex;
    vertex.x = 4;
    vertex.y = 5;
    vertex.z = 6;
    vertex.rest[0] = 99;
    ExpectVectorNear(CVector3(vertex), 4, 5, 6);
}

TEST(VRVector3, EqualityNeedsEveryComponentStrictlyWithinTolerance)
{
    EXPECT_TRUE(CVector3(1, 2, 3) == CVector3(1.00005f, 2, 3));
    // A difference of exactly the tolerance, 1e-4, already counts as unequal here, while the
    // matrix comparison accepts it.
    EXPECT_FALSE(CVector3(0, 0, 0) == CVector3(0, 0.0001f, 0));
    EXPECT_FALSE(CVector3(0, 0, 0) == CVector3(0, 0, -0.0002f));
}

TEST(VRVector3, NormalizeLeavesShortAndUnitVectorsAlone)
{
    struct SCase
    {
        CVector3 in, out;
    };
    const SCase cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{0.0005f, 0, 0}, {0.0005f, 0, 0}}, // squared length below 1e-6
        {{1, 0.0001f, 0}, {1, 0.0001f, 0}}, // already unit within 1e-6
        {{3, 4, 0}, {0.6f, 0.8f, 0}},
        {{0, -0.01f, 0}, {0, -1, 0}},
    };
    for (const SCase& c : cases)
    {
        SVectorRecorder recorder;
        CVector3 v(&recorder, 0);
        // Plain component writes stay silent, so the one call counted below is Normalize's own,
        // sent even when the vector is left as it was.
        v.x = c.in.x;
        v.y = c.in.y;
        v.z = c.in.z;
        v.Normalize();
        EXPECT_FLOAT_EQ(v.x, c.out.x);
        EXPECT_FLOAT_EQ(v.y, c.out.y);
        EXPECT_FLOAT_EQ(v.z, c.out.z);
        EXPECT_EQ(recorder.calls.size(), 1u);
    }
}

TEST(VRVector3, GeometryHelpers)
{
    CVector3 v(1, 0, 0);
    v.CrossProduct(CVector3(0, 1, 0));
    ExpectVectorNear(v, 0, 0, 1);
    EXPECT_FLOAT_EQ(CVector3(1, 2, 2).Length(), 3.0f);
    EXPECT_FLOAT_EQ(CVector3(1, 1, 1).Distance(CVector3(4, 5, 1)), 5.0f);
    EXPECT_FLOAT_EQ(CVector3(1, 2, 3).DotProduct(CVector3(4, -5, 6)), 12.0f);
    // A factor above 1 extrapolates instead of clamping: x = 0 + 1.5 * 10 = 15, y = 10 - 1.5 * 10
    // = -5, z = -2 + 1.5 * 4 = 4.
    ExpectVectorNear(CVector3(0, 10, -2).InterpolateLinear(CVector3(10, 0, 2), 1.5f), 15, -5, 4);

    CMatrix m;
    m._41 = 5;
    m._21 = 2; // y shears into x
    ExpectVectorNear(CVector3(1, 1, 1).Transform(m, false), 3, 1, 1);
    ExpectVectorNear(CVector3(1, 1, 1).Transform(m, true), 8, 1, 1);
}

TEST(VRColor, ChannelsClampAndNotify)
{
    SColorRecorder recorder;
    CColor c(&recorder, 7);
    EXPECT_EQ(c.GetPacked(), 0xFFFFFFFFu);

    // Red is the lowest byte and alpha the highest. -5 clamps to 0 and 300 to 255; alpha was 255
    // already, yet its setter still notifies, so 0xFFFFFF00 is recorded twice.
    c.SetR(-5);
    c.SetA(300);
    c.SetG(0x12);
    EXPECT_EQ(c.GetPacked(), 0xFFFF1200u);
    EXPECT_EQ(recorder.packed, (std::vector<uint32_t>{0xFFFFFF00u, 0xFFFFFF00u, 0xFFFF1200u}));

    c.Set(1, 2, 3, 4);
    EXPECT_EQ(c.GetPacked(), 0x04030201u);
    c.Set(CColor(1000, -1000, 128, 255));
    EXPECT_EQ(c.GetPacked(), 0xFF8000FFu);
    EXPECT_EQ(recorder.users, (std::vector<int32_t>(5, 7)));

    const CColor copy(c);
    EXPECT_EQ(copy.GetTarget(), nullptr);
    EXPECT_TRUE(copy == c);
    EXPECT_TRUE(CColor::FromPacked(0x04030201u) == CColor(1, 2, 3, 4));
}

TEST(VRMatrix, ProductsComposeInOppositeSenses)
{
    CMatrix scale;
    scale.Scale(CVector3(2, 3, 4));
    CMatrix move;
    move.Translate(CVector3(1, 2, 3));
    const CVector3 p(1, 1, 1);

    CMatrix appended = scale;
    appended.MultiplyAffine(move); // scale, then move
    ExpectVectorNear(TransformedPoint(appended, p), 3, 5, 7);

    CMatrix prepended = scale;
    prepended.Multiply(move); // move, then scale
    ExpectVectorNear(TransformedPoint(prepended, p), 4, 9, 16);

    CMatrix self = appended;
    // The operand is also the destination, so the product must not read elements it has already
    // overwritten. Applying the transform twice takes (3, 5, 7) to (3 * 2 + 1, 5 * 3 + 2, 7 * 4 +
    // 3).
    self.MultiplyAffine(self);
    ExpectVectorNear(TransformedPoint(self, p), 7, 17, 31);
}

TEST(VRMatrix, MultiplyAffineIgnoresTheFourthColumn)
{
    CMatrix a(1, 0, 0, 7, 0, 1, 0, 7, 0, 0, 1, 7, 1, 2, 3, 7);
    const CMatrix b(2, 0, 0, 5, 0, 2, 0, 5, 0, 0, 2, 5, 0, 0, 0, 5);
    // The result's fourth column is 0, 0, 0, 1 in spite of the 7s and 5s, and b doubles the move
    // (1, 2, 3) to (2, 4, 6).
    a.MultiplyAffine(b);
    EXPECT_TRUE(a == CMatrix(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 2, 4, 6, 1));
}

TEST(VRMatrix, TranslateScaleTransposeAndTolerance)
{
    CMatrix m;
    // Scale acts ahead of the move already in the matrix, so the fourth row stays (1, 2, 3)
    // instead of becoming (2, 4, 6).
    m.Translate(CVector3(1, 2, 3)).Scale(CVector3(2, 2, 2));
    EXPECT_TRUE(m == CMatrix(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1));
    EXPECT_FALSE(m.IsIdentity());

    m.Transpose();
    EXPECT_EQ(m[0][3], 1.0f);
    EXPECT_EQ(m[2][3], 3.0f);
    EXPECT_EQ(m[3][0], 0.0f);

    CMatrix nearly;
    nearly._23 = 0.0001f; // exactly at the tolerance: still equal
    EXPECT_TRUE(nearly.IsIdentity());
    nearly._23 = 0.0002f;
    EXPECT_FALSE(nearly.IsIdentity());
    nearly.Identity();
    EXPECT_TRUE(nearly == CMatrix::GetIdentityMatrix());
}

TEST(VRMatrix, InvertUndoesAnAffineTransform)
{
    CMatrix m(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 4, 0, 0, 1);
    EXPECT_FLOAT_EQ(m.Invert(), 8.0f);
    EXPECT_TRUE(m == CMatrix(0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, -2, 0, 0, 1));

    // A sheared, scaled, rotated, moved transform and its inverse cancel both ways.
    const CMatrix general(0.8f, 0.6f, 0.3f, 0, -1.2f, 1.6f, 0, 0, 0.5f, 0.1f, 2.5f, 0, 7, -3, 11, 1);
    CMatrix inverse = general;
    EXPECT_NE(inverse.Invert(), 0.0f);
    CMatrix product = general;
    product.MultiplyAffine(inverse);
    EXPECT_TRUE(product.IsIdentity());
    product = inverse;
    product.MultiplyAffine(general);
    EXPECT_TRUE(product.IsIdentity());
    const CVector3 p(3, -4, 5);
    ExpectVectorNear(TransformedPoint(inverse, TransformedPoint(general, p)), 3, -4, 5);
}

TEST(VRMatrix, InvertLeavesSingularMatricesUnchanged)
{
    const CMatrix zeroRow(0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1);
    CMatrix m = zeroRow;
    EXPECT_EQ(m.Invert(), 0.0f);
    EXPECT_TRUE(m == zeroRow);

    // Two nearly parallel rows: the determinant is tiny against its products.
    const CMatrix flat(1, 1, 0, 0, 1, 1.0000001f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    m = flat;
    // The determinant is about 1e-7, what remains of 1.0000001 - 1, so a test against exact zero
    // would let it pass. Dividing by it would give elements in the millions, which the comparison
    // below would catch.
    m.Invert();
    EXPECT_TRUE(m == flat);
}

TEST(VRMatrix, ToStringFormatsSixteenValues)
{
    std::string text;
    CMatrix().ToString(text);
    EXPECT_EQ(text, "1.00 0.00 0.00 0.00 0.00 1.00 0.00 0.00 0.00 0.00 1.00 0.00 0.00 0.00 0.00 1.00");

    CMatrix huge;
    // Each value needs 35 characters (sign, 31 digits, point, two decimals), so sixteen with
    // separators would take 575; the text is cut at 255.
    for (int i = 0; i < 16; ++i)
        huge[i / 4][i % 4] = -1e30f;
    huge.ToString(text);
    EXPECT_EQ(text.size(), 255u);
    EXPECT_EQ(text.compare(0, 2, "-1"), 0);
}

TEST(VRBoundingBox, ExtendAndEmptiness)
{
    CBoundingBox box;
    EXPECT_TRUE(box.IsEmpty());
    box.Extend(CVector3(2, -1, 5));
    ExpectVectorNear(box.min, 2, -1, 5);
    ExpectVectorNear(box.max, 2, -1, 5);
    box.Extend(CVector3(0, 3, 5));
    ExpectVectorNear(box.min, 0, -1, 5);
    ExpectVectorNear(box.max, 2, 3, 5);
    box.Reset();
    EXPECT_TRUE(box.IsEmpty());

    CBoundingBox onlyX;
    // The corners are reversed on y alone, which is not enough for the box to count as empty.
    onlyX.min.Set(0, 5, 0);
    onlyX.max.Set(1, 0, 1);
    EXPECT_FALSE(onlyX.IsEmpty());
}

TEST(VRBoundingBox, TransformBoundsTheMovedCorners)
{
    CBoundingBox box;
    box.Extend(CVector3(0, 0, 0));
    box.Extend(CVector3(1, 2, 3));
    // A quarter turn about z (x goes to y) and a move.
    const CMatrix m(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1);
    // Each point maps to (10 - y, x, z), so the old minimum lands at x = 10 and the old maximum at
    // x = 8. Moving just those two corners would leave them reversed on x; the bounds must be
    // gathered afresh.
    box.Transform(m);
    ExpectVectorNear(box.min, 8, 0, 0);
    ExpectVectorNear(box.max, 10, 1, 3);
}
