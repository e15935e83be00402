/*
 * Checks how decals are fitted onto triangle meshes by two paths: the static one clips triangles
 * to the decal box, and the skinned one selects whole triangles and copies their skinning bytes.
 * CFitSource builds a small mesh in memory, SquareBox gives the decal volume, and SStaticFit and
 * SSkinnedFit each bundle a projector with an output buffer for one path. Most tests run the same
 * mesh through both paths, because they differ on purpose in facing, clipping and the direction of
 * u. Output is a plain vertex list, three entries for each triangle. Later tests cover full
 * outputs, odd layouts, a moved target and the deform table.
 */
#include "Graphics/DecalUtils.h"

#include "Base/Matrix.h"
#include "Base/Stream.h"
#include "Base/VertexPacking.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

using namespace NGraphicsEngine;

namespace DecalFittingTests
{
// A block source over arrays: the skinned layout in stream 0 (position,
// weights, bones: 20 bytes), a packed normal float and the normal bytes in
// stream 1 (8 bytes).
struct SFitVertex
{
    // Twelve bytes of position put the weights at offset 12 and the bones at 16, with no padding
    // in between. Source passes those offsets on, so the order here may change but the position
    // must stay first.
    float position[3];
    uint8_t weights[4];
    uint8_t bones[4];
};
struct SFitNormal
{
    // The same +z normal in two encodings. Both paths are given the address of this first field,
    // so its four bytes are what they read.
    float packed;
    uint8_t bytes[4];
};

class CFitSource
{
public:
    void Triangle(const CVector3f& a, const CVector3f& b, const CVector3f& c)
    {
        for (const CVector3f& p : {a, b, c})
        {
            // Each triangle brings three vertices of its own, so indices simply count up: the
            // second triangle uses 3, 4 and 5. They are 16 bits wide, which limits a mesh to 65536
            // vertices.
            indices.push_back(uint16_t(vertices.size()));
            // The weights 200 and 55 add up to 255, a full byte weight, and the values differ so
            // that a swapped copy would show.
            vertices.push_back({{p.x, p.y, p.z}, {200, 55, 0, 0}, {3, 1, 0, 0}});
            normals.push_back({PackNormalToFloat(0.0f, 0.0f, 1.0f), {127, 127, 255, 0}});
        }
    }
    SDecalBlockSource Source() const
    {
        // The result only points into the three vectors. The CFitSource must outlive it, and a
        // further Triangle call may reallocate them under it.
        SDecalBlockSource source;
        source.positions = reinterpret_cast<const uint8_t*>(vertices.data());
        source.positionStride = sizeof(SFitVertex);
        source.weightsOffset = offsetof(SFitVertex, weights);
        source.bonesOffset = offsetof(SFitVertex, bones);
        source.normals = reinterpret_cast<const uint8_t*>(normals.data());
        source.normalStride = sizeof(SFitNormal);
        source.indices = indices.data();
        source.vertexCount = uint32_t(vertices.size());
        source.indexCount = uint32_t(indices.size());
        return source;
    }

    std::vector<SFitVertex> vertices;
    std::vector<SFitNormal> normals;
    std::vector<uint16_t> indices;
};

// Projected along +z, B along +x, so C is +y: a 2 x 2 square from z = -1 to 1.
SDecalBox SquareBox()
{
    SDecalBox box;
    // The third axis is A x B: (0, 0, 1) x (1, 0, 0) = (0, 1, 0). Swapping the two would turn it
    // over.
    box.axisA = CVector3f(0, 0, 1);
    box.axisB = CVector3f(1, 0, 0);
    box.width = 2.0f;
    box.height = 2.0f;
    box.frontDepth = 1.0f;
    box.backDepth = 1.0f;
    return box;
}

struct SStaticFit
{
    SDecalProjector projector;
    // Declared before the output, whose initialiser takes this vector's address; members are
    // initialised in order of declaration. Copying the struct would leave the copy's output
    // pointing at the original's vertices.
    std::vector<SStaticDecalVertex> vertices = std::vector<SStaticDecalVertex>(SDecalProjector::kMaxIndices);
    TDecalOutput<SStaticDecalVertex> output{vertices.data(), SDecalProjector::kMaxIndices, 0};
    uint32_t Fit(const CFitSource& source, const SDecalBox& box = SquareBox(),
                 const SDecalAtlasRect* atlas = nullptr)
    {
        // The identity matrix puts the target at the origin, so box and mesh share one space. The
        // return value is the number of entries written.
        return FitStaticDecal(projector, CMatrix4f(), box, source.Source(), atlas, output);
    }
    // The u, v of the first output vertex at that point.
    bool UvAt(const CVector3f& p, float& u, float& v) const
    {
        // Clipped polygons are written as separate triangles, so one corner can occur several
        // times; the first match is used. If nothing lies within 1e-5, u and v keep their old
        // values.
        for (uint32_t i = 0; i < output.count; ++i)
        {
            const SStaticDecalVertex& vertex = vertices[i];
            if (CVector3f::Distance(CVector3f(vertex.position[0], vertex.position[1], vertex.position[2]),
                                    p) < 1e-5f)
            {
                u = vertex.u;
                v = vertex.v;
                return true;
            }
        }
        return false;
    }
};

struct SSkinnedFit
{
    SDecalProjector projector;
    std::vector<SSkinnedDecalVertex> vertices =
        std::vector<SSkinnedDecalVertex>(SDecalProjector::kMaxIndices);
    TDecalOutput<SSkinnedDecalVertex> output{vertices.data(), SDecalProjector::kMaxIndices, 0};
    bool Fit(const CFitSource& source, const SDecalBox& box = SquareBox())
    {
        // This path takes no world matrix: the box must already be in the mesh's space. It returns
        // success rather than a count, so read output.count for the amount.
        return FitSkinnedDecal(projector, box, source.Source(), nullptr, output);
    }
};

TEST(DecalFitting, TrianglesAreKeptWholeClippedOrDroppedByTheirPlaceAndFacing)
{
    struct SCase
    {
        const char* name;
        CVector3f a, b, c;
        float backDepth;
        // The three numbers are the corners left after clipping, the static indices, which are 3 x
        // (corners - 2), and the indices the skinned path selects. Six corners give 12 static
        // indices, and the skinned path still counts 3 because it does not cut.
        uint32_t staticVertices, staticIndices, skinnedIndices;
    };
    // In the first row the back depth is 0, so the triangle lies in the back plane itself. The
    // static path counts that as inside and the skinned path drops it.
    const SCase cases[] = {
        // All distances to the back plane 0: inside, so the triangle stays whole.
        {"in the back plane", {-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, 0.0f, 3, 3, 0},
        {"inside", {-0.5f, -0.5f, 0.2f}, {0.5f, -0.5f, 0.2f}, {-0.5f, 0.5f, 0.2f}, 1.0f, 3, 3, 3},
        // Face normal perpendicular to A: dropped by both paths.
        {"perpendicular", {0, 0, 0}, {0.5f, 0, 0}, {0, 0, 0.5f}, 1.0f, 0, 0, 0},
        // Facing away: the static path drops it, the skinned path keeps either facing.
        {"facing away", {-0.5f, -0.5f, 0.2f}, {-0.5f, 0.5f, 0.2f}, {0.5f, -0.5f, 0.2f}, 1.0f, 0, 0, 3},
        // Larger than the square, corners cut on all four sides: a hexagon.
        {"hexagon", {-2.5f, -1.5f, 0}, {2.5f, -1.5f, 0}, {0, 2.5f, 0}, 1.0f, 6, 12, 3},
        {"outside", {3, 3, 0}, {4, 3, 0}, {3, 4, 0}, 1.0f, 0, 0, 0},
    };
    for (const SCase& c : cases)
    {
        CFitSource source;
        source.Triangle(c.a, c.b, c.c);
        SDecalBox box = SquareBox();
        box.backDepth = c.backDepth;
        SStaticFit fit;
        EXPECT_EQ(fit.Fit(source, box), c.staticIndices) << c.name;
        EXPECT_EQ(fit.projector.vertexCount, c.staticVertices) << c.name;
        EXPECT_EQ(fit.projector.indexCount, c.staticIndices) << c.name;
        EXPECT_EQ(fit.output.count, c.staticIndices) << c.name;
        SSkinnedFit skinned;
        // True even where nothing is selected: an empty result is a success, and only the refusals
        // tested further down return false.
        EXPECT_TRUE(skinned.Fit(source, box)) << c.name;
        EXPECT_EQ(skinned.output.count, c.skinnedIndices) << c.name;
    }
    // The hexagon's corners all lie on the square's border.
    CFitSource hexagon;
    // Clipping to the square leaves (-1, -1), (1, -1), (1, 0.9), (0.9375, 1), (-0.9375, 1) and
    // (-1, 0.9). All three original corners are cut away.
    hexagon.Triangle({-2.5f, -1.5f, 0}, {2.5f, -1.5f, 0}, {0, 2.5f, 0});
    SStaticFit fit;
    fit.Fit(hexagon);
    for (uint32_t i = 0; i < fit.projector.vertexCount; ++i)
    {
        const CVector3f& p = fit.projector.positions[i];
        // The larger of |x| and |y| is exactly 1 on the square's border and smaller inside it, so
        // one comparison covers all four sides.
        EXPECT_NEAR(std::max(std::fabs(p.x), std::fabs(p.y)), 1.0f, 1e-5f) << i;
    }
}

TEST(DecalFitting, TextureCoordinatesFollowTheBoxTheAtlasAndMirrorBetweenThePaths)
{
    CFitSource source;
    source.Triangle({0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0});
    float u = 0, v = 0;
    SStaticFit plain;
    plain.Fit(source);
    ASSERT_TRUE(plain.UvAt({0.5f, 0, 0}, u, v));
    // The static path runs u against B: 0.5 - 0.5 / 2 = 0.25. The skinned path adds instead and
    // gets 0.75. The point has no offset along C, so v stays at the middle.
    EXPECT_FLOAT_EQ(u, 0.25f) << "a quarter width along B";
    EXPECT_FLOAT_EQ(v, 0.5f);
    SSkinnedFit skinned;
    ASSERT_TRUE(skinned.Fit(source));
    // Whole triangles are copied in source order, so vertex 1 is the source's second corner, (0.5,
    // 0, 0).
    ASSERT_EQ(skinned.output.count, 3u);
    EXPECT_FLOAT_EQ(skinned.vertices[1].u, 0.75f) << "the skinned path mirrors u";

    const SDecalAtlasRect atlas{0.5f, 0.0f, 0.5f, 0.5f};
    SStaticFit cell;
    cell.Fit(source, SquareBox(), &atlas);
    ASSERT_TRUE(cell.UvAt({0, 0, 0}, u, v));
    // The box centre has u = v = 0.5. The cell starts at (0.5, 0) and is half as large each way: u
    // = 0.5 + 0.5 x 0.5 = 0.75 and v = 0 + 0.5 x 0.5 = 0.25.
    EXPECT_FLOAT_EQ(u, 0.75f);
    EXPECT_FLOAT_EQ(v, 0.25f);

    // The static vertex: white packed at 6 bits, the normal, B packed, a last 0.
    const SStaticDecalVertex& vertex = plain.vertices[0];
    EXPECT_FLOAT_EQ(vertex.colour, PackUnitFloatsTo6Bit(1, 1, 1, 1));
    CVector3f n;
    // Packing loses precision, so the expected value makes the same trip of pack, unpack and pack
    // again; comparing with a single packing could miss by a step.
    UnpackNormalFromFloat(PackNormalToFloat(0, 0, 1), n.x, n.y, n.z);
    EXPECT_FLOAT_EQ(vertex.normal, PackNormalToFloat(n.x, n.y, n.z)) << "the source's normal, repacked";
    EXPECT_FLOAT_EQ(vertex.side, PackNormalToFloat(1, 0, 0));
    EXPECT_EQ(vertex.zero, 0u);
    // The skinned vertex copies the skinning and the normal bytes; the
    // tangent is B across the normal.
    const SSkinnedDecalVertex& first = skinned.vertices[0];
    EXPECT_EQ(std::memcmp(first.weights, source.vertices[0].weights, 4), 0);
    EXPECT_EQ(std::memcmp(first.bones, source.vertices[0].bones, 4), 0);
    EXPECT_EQ(std::memcmp(first.normal, &source.normals[0].packed, 4), 0) << "the stream's first four bytes";
    EXPECT_EQ(first.tangent[3], 0x80);
    // Normal bytes (127, 127, 255) face +z: the tangent is B, x near 255.
    CFitSource bytes;
    bytes.Triangle({0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0});
    // Puts the byte normal over the packed float, because the skinned path reads the first four
    // bytes of the element as bytes. With the float left there, the tangent would come from
    // meaningless components.
    for (SFitNormal& normal : bytes.normals)
        std::memcpy(&normal.packed, normal.bytes, 4);
    SSkinnedFit tangent;
    ASSERT_TRUE(tangent.Fit(bytes));
    // The component 1 maps to the top of the byte range and 0 to its middle, about 128; one step
    // of rounding is allowed.
    EXPECT_GE(tangent.vertices[0].tangent[0], 254);
    EXPECT_NEAR(tangent.vertices[0].tangent[1], 128, 1);
}

TEST(DecalFitting, OutputsStopAtTheirCapsAndBadIndicesAreSkipped)
{
    // 90 small triangles inside the box: clipping stops at 255 vertices.
    CFitSource many;
    // 300 triangles make 900 vertices, more than either path takes. The last one ends at x =
    // 0.599, still inside the square, so only the caps can shorten the output.
    for (int i = 0; i < 300; ++i)
    {
        const float x = -0.9f + 0.005f * float(i);
        many.Triangle({x, 0, 0}, {x + 0.004f, 0, 0}, {x, 0.01f, 0});
    }
    SStaticFit fit;
    fit.Fit(many);
    // 255 is 85 whole triangles, so the static path ends on a triangle boundary.
    EXPECT_EQ(fit.projector.vertexCount, 255u);
    EXPECT_EQ(fit.output.count, 255u);
    SSkinnedFit skinned;
    EXPECT_TRUE(skinned.Fit(many));
    // After 255 triangles the count is 765, which is not yet past the limit, so one more is taken:
    // 256 x 3 = 768. The output must have room for that extra triangle.
    EXPECT_EQ(skinned.output.count, 768u) << "selection stops once past 765 indices";

    // An index past the vertices drops its triangle alone.
    CFitSource bad;
    bad.Triangle({-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0});
    bad.Triangle({-0.5f, -0.5f, 0.1f}, {0.5f, -0.5f, 0.1f}, {-0.5f, 0.5f, 0.1f});
    // The mesh has six vertices, so 99 is out of range. It spoils the first triangle only, and the
    // second still yields its three entries.
    bad.indices[1] = 99;
    SStaticFit kept;
    EXPECT_EQ(kept.Fit(bad), 3u);
    SSkinnedFit keptSkinned;
    EXPECT_TRUE(keptSkinned.Fit(bad));
    EXPECT_EQ(keptSkinned.output.count, 3u);

    // Outputs too small take nothing; the skinned path says so.
    CFitSource one;
    one.Triangle({-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0});
    // One entry short of a triangle. Nothing is written in part: both paths leave the count at 0.
    SStaticDecalVertex two[2];
    TDecalOutput<SStaticDecalVertex> small{two, 2, 0};
    SDecalProjector projector;
    EXPECT_EQ(FitStaticDecal(projector, CMatrix4f(), SquareBox(), one.Source(), nullptr, small), 0u);
    EXPECT_EQ(small.count, 0u);
    // Created before the skinned call so that the warning is there to be found afterwards.
    NTest::CDiagnostics diagnostics;
    SSkinnedDecalVertex skinnedTwo[2];
    TDecalOutput<SSkinnedDecalVertex> skinnedSmall{skinnedTwo, 2, 0};
    EXPECT_FALSE(FitSkinnedDecal(projector, SquareBox(), one.Source(), nullptr, skinnedSmall));
    EXPECT_EQ(skinnedSmall.count, 0u);
    // The shortfall is 3 needed minus 2 available. The text includes a source position, so moving
    // the warning in DecalUtils means changing this string as well.
    EXPECT_TRUE(diagnostics.Saw("Graphics/DecalUtils(167): WARNING: Unable to fit decal in array; need "
                                "another 1 entries (current: 0)"));
}

// The skinning bytes come from where the source's layout keeps them; a
// positions-only layout has none and is refused. Each stream is exactly as
// long as its vertices, so a read past the last one is caught by the address
// sanitizer.
TEST(DecalFitting, SkinningIsReadWhereTheLayoutKeepsItAndALayoutWithoutItIsRefused)
{
    struct SCase
    {
        const char* name;
        uint32_t stride, weightsOffset, bonesOffset;
        bool fits;
    };
    // In the second row the weights would start at byte 12 of a 12-byte vertex, already in the
    // next one. In the last row the position fills bytes 0 to 11, the bones 12 to 15, and the
    // weights 20 to 23 after four bytes of padding.
    const SCase cases[] = {
        {"positions only", 12, kNoDecalElement, kNoDecalElement, false},
        {"offsets past the stride", 12, 12, 16, false},
        {"bones before weights, padded", 24, 20, 12, true},
    };
    const CVector3f corners[3] = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}};
    for (const SCase& c : cases)
    {
        std::vector<uint8_t> positions(3 * size_t(c.stride));
        std::vector<uint8_t> normals(3 * 4, 0x80);
        for (uint32_t i = 0; i < 3; ++i)
        {
            uint8_t* vertex = positions.data() + i * c.stride;
            std::memcpy(vertex, &corners[i], 12);
            // The refused layouts have no room for these bytes; writing them would run past the
            // last vertex.
            if (c.fits)
            {
                // The first byte of each carries the vertex number, so a copy from the wrong
                // vertex shows.
                const uint8_t weights[4] = {uint8_t(100 + i), 1, 2, 3}, bones[4] = {uint8_t(i), 7, 8, 9};
                std::memcpy(vertex + c.weightsOffset, weights, 4);
                std::memcpy(vertex + c.bonesOffset, bones, 4);
            }
        }
        const uint16_t indices[3] = {0, 1, 2};
        SDecalBlockSource source;
        source.positions = positions.data();
        source.positionStride = c.stride;
        source.weightsOffset = c.weightsOffset;
        source.bonesOffset = c.bonesOffset;
        source.normals = normals.data();
        source.normalStride = 4;
        source.indices = indices;
        source.vertexCount = 3;
        source.indexCount = 3;

        NTest::CDiagnostics diagnostics;
        SSkinnedDecalVertex out[3] = {};
        TDecalOutput<SSkinnedDecalVertex> output{out, 3, 0};
        SDecalProjector projector;
        EXPECT_EQ(FitSkinnedDecal(projector, SquareBox(), source, nullptr, output), c.fits) << c.name;
        EXPECT_EQ(output.count, c.fits ? 3u : 0u) << c.name;
        // A refusal is reported exactly once for the call, not once for each vertex or triangle.
        EXPECT_EQ(diagnostics.CountContaining("has no blend weights and indices"), c.fits ? 0u : 1u)
            << c.name;
        if (!c.fits)
            continue;
        // Vertex 2 was given 100 + 2 as its first weight and 2 as its first bone.
        EXPECT_EQ(out[2].weights[0], 102) << c.name;
        EXPECT_EQ(out[2].bones[0], 2) << c.name;
        EXPECT_EQ(out[2].bones[3], 9) << c.name;
    }
}

TEST(DecalFitting, AWorldDecalIsTakenIntoTheTargetsSpace)
{
    // The target stands 10 m along x: the world box at x = 10 meets its triangle.
    CMatrix4f world;
    world.SetTranslation(CVector3f(10, 0, 0));
    SDecalBox box = SquareBox();
    box.centre = CVector3f(10, 0, 0);
    CFitSource source;
    source.Triangle({-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0});
    SDecalProjector projector;
    std::vector<SStaticDecalVertex> vertices(8);
    TDecalOutput<SStaticDecalVertex> output{vertices.data(), 8, 0};
    EXPECT_EQ(FitStaticDecal(projector, world, box, source.Source(), nullptr, output), 3u);
    // The box centre in world space is x = 10. Taking it through the inverse of the target's
    // translation gives 0, where the triangle lies.
    EXPECT_FLOAT_EQ(projector.centre.x, 0.0f);
}

TEST(DecalFitting, DeformTablesKeepTheLowByteOfExactlyAThousandAndTwentyFourBytes)
{
    // The stream holds 256 entries of four bytes each, and the table keeps one byte of each.
    std::vector<uint8_t> bytes(1024, 0);
    // Stored little-endian as 05 01 00 00. The second byte is set so that a reader keeping more
    // than the low byte would not give 0x05.
    const uint32_t first = 0x00000105;
    std::memcpy(bytes.data(), &first, 4);
    bytes[4] = 0xFF;
    CDeformTable table;
    NLibrary::CRamStream stream(bytes.data(), bytes.size(), "table");
    ASSERT_TRUE(table.Read(stream));
    EXPECT_EQ(table.entries[0], 0x05);
    EXPECT_EQ(table.entries[1], 0xFF);
    EXPECT_EQ(table.entries[2], 0x00);

    CDeformTable cut;
    // Four bytes short, so just the last entry is missing. The whole read must still fail, without
    // storing the entries that were there.
    NLibrary::CRamStream shortStream(bytes.data(), 1020, "cut");
    EXPECT_FALSE(cut.Read(shortStream));
    // 0xFF is what a new table holds, while the stream's first entry would have given 0x05.
    EXPECT_EQ(cut.entries[0], 0xFF) << "a failed read leaves the table as it was";

    // The counter outlives a single test and may have moved before, so only the step between two
    // calls is checked, not the value.
    const uint32_t key = TakeDeformationKey();
    EXPECT_EQ(TakeDeformationKey(), key + 1);
}
} // namespace DecalFittingTests
