/*
 * Checks how bounding boxes are worked out from vertex data, text blocks and element trees. The
 * fixture builds a hub with a model that refers to a vertex buffer by id; tests fill the buffer
 * with text or packed bytes and ask for a box. The lower-level functions read the data and store
 * two corners on the buffer, and the model lookup turns those corners into a box and reuses them
 * on later calls. The last tests add alignment, parent transforms and inactive elements, which
 * decide what reaches a subtree's box.
 */
#include "VireoTestSupport.h"

#include "Kernel/VRAttributeTypeManager.h"
#include "Kernel/VRBoundingBox.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VRModelUtils.h"

#include <bit>
#include <cstring>
#include <initializer_list>
#include <vector>

using namespace Vireo;
using VireoTest::Key;

namespace
{
// Attribute keys: kBufRef is set on the model, the other four belong to its buffer. Attributes
// without a constant here are looked up by name through Key.
constexpr int32_t kBufRef = 21;
constexpr int32_t kBufferData = 2;
constexpr int32_t kModelData = 5;
constexpr int32_t kBoxMax = 6;
constexpr int32_t kBoxMin = 7;

struct SPoint
{
    float x, y, z;
};

void PutLittleEndian(std::vector<uint8_t>& bytes, uint32_t value)
{
    // Lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(uint8_t(value >> shift));
}

// Packed vertex data: the stated count, then a full 32-byte record per point
// (position and five further numbers).
std::vector<uint8_t> Packed(int32_t statedCount, std::initializer_list<SPoint> points)
{
    std::vector<uint8_t> bytes;
    // The count is written as given and not compared with the points, so tests can announce too
    // many, too few or a negative number. Packed(5, {}) is just these four bytes.
    PutLittleEndian(bytes, uint32_t(statedCount));
    for (const SPoint& p : points)
    {
        // The five filler values are 7 so that reading with a wrong stride would pull a 7 into the
        // box.
        for (float value : {p.x, p.y, p.z, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f})
            PutLittleEndian(bytes, std::bit_cast<uint32_t>(value));
    }
    return bytes;
}
} // namespace

class ModelUtilsTest : public VireoTest::CPoolChecked
{
protected:
    ModelUtilsTest()
    {
        // The attribute types are registered on the hub's heap before the first element is
        // created.
        RegisterAttributeTypes(&m_Hub.GetVariantHeap());
        m_Model = m_Hub.CreateElement("model", 1);
        m_Buffer = m_Hub.CreateElement("modelbuffer", 1);
        Reference(m_Model, m_Buffer);
    }

    static void Reference(CElement* model, const CElement* buffer)
    {
        // The model stores the buffer's id and not a pointer, so the reference remains after the
        // buffer has been deleted and simply finds nothing.
        model->SetElementRef(kBufRef, &buffer->GetId());
    }

    void SetText(const char* text)
    {
        const TString value(text);
        m_Buffer->SetString(kModelData, &value);
    }

    void SetPacked(const std::vector<uint8_t>& bytes)
    {
        m_Buffer->SetUCharArray(kBufferData, bytes.data(), int32_t(bytes.size()));
    }

    static bool Corner(const CElement* buffer, int32_t attribute, SPoint& out)
    {
        // The corners are stored as four-component vectors; the fourth is dropped. False means the
        // attribute is not set.
        float stored[4];
        if (!buffer->GetVector4(attribute, stored, 1, nullptr))
            return false;
        out = {stored[0], stored[1], stored[2]};
        return true;
    }

    // The stored corners, or a failure when either is missing.
    ::testing::AssertionResult HasCorners(SPoint min, SPoint max) const
    {
        SPoint storedMin{};
        SPoint storedMax{};
        if (!Corner(m_Buffer, kBoxMin, storedMin) || !Corner(m_Buffer, kBoxMax, storedMax))
            return ::testing::AssertionFailure() << "corners missing";
        // Exact comparison is fine because the test values are small numbers a float holds
        // exactly. It also treats -0 and 0 as equal, which the textual case with "-0" relies on.
        const auto same = [](SPoint a, SPoint b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
        if (same(storedMin, min) && same(storedMax, max))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "min (" << storedMin.x << ", " << storedMin.y << ", " << storedMin.z << ") max ("
               << storedMax.x << ", " << storedMax.y << ", " << storedMax.z << ")";
    }

    bool HasAnyCorner() const
    {
        return m_Buffer->HasAttribute(kBoxMin, 1, nullptr) || m_Buffer->HasAttribute(kBoxMax, 1, nullptr);
    }

    CElementHub m_Hub;
    CElement* m_Model = nullptr;
    CElement* m_Buffer = nullptr;
};

static void ExpectBox(const CBoundingBox& box, SPoint min, SPoint max)
{
    EXPECT_FLOAT_EQ(box.min.x, min.x);
    EXPECT_FLOAT_EQ(box.min.y, min.y);
    EXPECT_FLOAT_EQ(box.min.z, min.z);
    EXPECT_FLOAT_EQ(box.max.x, max.x);
    EXPECT_FLOAT_EQ(box.max.y, max.y);
    EXPECT_FLOAT_EQ(box.max.z, max.z);
}

// Corners stored for zero vertices: the minimum lies above the maximum on every axis.
constexpr SPoint kEmptyMin{1, 1, 1};
constexpr SPoint kEmptyMax{-1, -1, -1};

TEST_F(ModelUtilsTest, TextualVertexData)
{
    struct SCase
    {
        const char* text;
        SPoint min;
        SPoint max;
    };
    // The first token is the count, then each vertex takes eight numbers with the position in the
    // first three. In the first case the positions are 0 0 0 and 1 2 3. Lenient reading turns
    // "1xyz" into 1, "-2e1" into -20 and "junk" into 0.
    const SCase cases[] = {
        {"2 0 0 0 0 0 0 0 0 1 2 3 0 0 0 0 0", {0, 0, 0}, {1, 2, 3}},
        // A leading blank makes an empty first token: the count reads 0.
        {" 2 0 0 0 0 0 0 0 0 1 2 3 0 0 0 0 0", kEmptyMin, kEmptyMax},
        // Runs of blanks separate like one; numbers are read leniently.
        {"1xyz   1.5abc  -2e1 +3 0 0 0 0 0", {1.5f, -20, 3}, {1.5f, -20, 3}},
        {"1 junk .5 -0 0 0 0 0 0", {0, 0.5f, 0}, {0, 0.5f, 0}},
        // Three announced, two complete groups and a partial one.
        {"3 0 0 0 0 0 0 0 0 1 2 3 0 0 0 0 0 9 9 9", {0, 0, 0}, {1, 2, 3}},
        // A count beyond the 32-bit range is clamped to the groups present.
        {"99999999999 4 5 6 0 0 0 0 0", {4, 5, 6}, {4, 5, 6}},
        {"-2 4 5 6 0 0 0 0 0", kEmptyMin, kEmptyMax},
        {"0", kEmptyMin, kEmptyMax},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Removes the previous case's corners, so that a case which writes nothing cannot pass on
        // old values.
        m_Buffer->ResetAttribute(kBoxMin, -1);
        m_Buffer->ResetAttribute(kBoxMax, -1);
        // True means corners were written, even the inverted pair for a count of zero or less.
        EXPECT_TRUE(ModelUtilsCalculateBBoxFromString(m_Buffer, TString(c.text)));
        EXPECT_TRUE(HasCorners(c.min, c.max));
    }
}

TEST_F(ModelUtilsTest, TextWithoutTokensWritesNothing)
{
    // An empty text has no token to read a count from, so the result is false and the buffer stays
    // untouched.
    EXPECT_FALSE(ModelUtilsCalculateBBoxFromString(m_Buffer, TString()));
    EXPECT_FALSE(HasAnyCorner());
    // Blanks alone still make one (empty) token: a count of 0.
    EXPECT_TRUE(ModelUtilsCalculateBBoxFromString(m_Buffer, TString("   ")));
    EXPECT_TRUE(HasCorners(kEmptyMin, kEmptyMax));
}

TEST_F(ModelUtilsTest, PackedVertexData)
{
    struct SCase
    {
        const char* name;
        std::vector<uint8_t> bytes;
        SPoint min;
        SPoint max;
    };
    std::vector<uint8_t> truncated = Packed(3, {{1, -2, 3}, {-4, 5, 0.5f}});
    // Twenty of the 32 bytes include a whole position, and 0x40 in every byte reads as about
    // 3.004. If the partial record were used, the maximum x would become 3.004 instead of 1.
    truncated.insert(truncated.end(), 20, 0x40); // part of a third record
    // The stated count is 1, so the second record with its nines must not widen the box.
    std::vector<uint8_t> trailing = Packed(1, {{1, 2, 3}, {9, 9, 9}});
    const SCase cases[] = {
        {"two records", Packed(2, {{1, -2, 3}, {-4, 5, 0.5f}}), {-4, -2, 0.5f}, {1, 5, 3}},
        {"bytes after the last record", trailing, {1, 2, 3}, {1, 2, 3}},
        {"count 0", Packed(0, {{1, 2, 3}}), kEmptyMin, kEmptyMax},
        {"truncated", truncated, {-4, -2, 0.5f}, {1, 5, 3}},
        {"negative count", Packed(-1, {{1, 2, 3}}), kEmptyMin, kEmptyMax},
        {"count only", Packed(5, {}), kEmptyMin, kEmptyMax},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Buffer->ResetAttribute(kBoxMin, -1);
        m_Buffer->ResetAttribute(kBoxMax, -1);
        EXPECT_TRUE(ModelUtilsCalculateBBox(m_Buffer, c.bytes.data(), int32_t(c.bytes.size())));
        EXPECT_TRUE(HasCorners(c.min, c.max));
    }
}

TEST_F(ModelUtilsTest, PackedDataWithoutCountWritesNothing)
{
    // One byte short of the four that hold the count, which is different from a readable count of
    // 0.
    const uint8_t bytes[3] = {1, 0, 0};
    EXPECT_FALSE(ModelUtilsCalculateBBox(m_Buffer, bytes, 3));
    EXPECT_FALSE(ModelUtilsCalculateBBox(m_Buffer, nullptr, 0));
    EXPECT_FALSE(HasAnyCorner());

    // The same through the model: a three-byte "bufferdata" gives no box.
    m_Buffer->SetUCharArray(kBufferData, bytes, 3);
    CBoundingBox box;
    EXPECT_FALSE(GetModelBoundingBox(m_Model, &m_Hub, box));
    EXPECT_TRUE(box.IsEmpty());
}

TEST_F(ModelUtilsTest, ModelBoxComesFromPackedDataFirstThenText)
{
    // The two sources disagree on purpose: a box at 7 would mean the text had been used.
    SetText("1 7 7 7 0 0 0 0 0");
    SetPacked(Packed(1, {{1, 2, 3}}));
    CBoundingBox box;
    EXPECT_TRUE(GetModelBoundingBox(m_Model, &m_Hub, box));
    ExpectBox(box, {1, 2, 3}, {1, 2, 3});
    // Asking for the model's box also stores the corners on the buffer as a side effect.
    EXPECT_TRUE(HasCorners({1, 2, 3}, {1, 2, 3}));
}

TEST_F(ModelUtilsTest, ModelBoxIsCachedOnTheBuffer)
{
    SetPacked(Packed(2, {{0, 0, 0}, {1, 1, 1}}));
    CBoundingBox first;
    // This first request writes the corners that the second one below will find.
    ASSERT_TRUE(GetModelBoundingBox(m_Model, &m_Hub, first));
    ExpectBox(first, {0, 0, 0}, {1, 1, 1});

    // New vertex data does not move the stored corners.
    SetPacked(Packed(1, {{5, 5, 5}}));
    CBoundingBox second;
    ASSERT_TRUE(GetModelBoundingBox(m_Model, &m_Hub, second));
    ExpectBox(second, {0, 0, 0}, {1, 1, 1});
}

TEST_F(ModelUtilsTest, EmptyTextBufferGivesTheUnitBoxAroundTheOrigin)
{
    // The leading blank makes the count 0, so the stored corners are (1, 1, 1) and (-1, -1, -1).
    // Taken as two points they span a box from -1 to 1, which is why an empty buffer still reports
    // success here.
    SetText(" 1 2 3");
    CBoundingBox box;
    EXPECT_TRUE(GetModelBoundingBox(m_Model, &m_Hub, box));
    ExpectBox(box, {-1, -1, -1}, {1, 1, 1});
}

TEST_F(ModelUtilsTest, ModelWithoutUsableBufferHasNoBox)
{
    // One box is passed to all the failing lookups, so the last check shows that none of them
    // added anything to it.
    CBoundingBox box;
    // A buffer with neither kind of vertex data.
    EXPECT_FALSE(GetModelBoundingBox(m_Model, &m_Hub, box));
    EXPECT_FALSE(CalculateModelBufferBox(m_Model, &m_Hub));
    // An empty text.
    SetText("");
    EXPECT_FALSE(GetModelBoundingBox(m_Model, &m_Hub, box));
    EXPECT_FALSE(HasAnyCorner());

    // A model without a reference.
    CElement* bare = m_Hub.CreateElement("model", 1);
    EXPECT_FALSE(GetModelBoundingBox(bare, &m_Hub, box));
    EXPECT_FALSE(CalculateModelBufferBox(bare, &m_Hub));
    EXPECT_TRUE(box.IsEmpty());
}

TEST_F(ModelUtilsTest, ReferenceToAnotherClassIsIgnored)
{
    // Buffers of other classes have vertex-like data but no place for the
    // corners; asking them must end, with no box.
    for (const char* className : {"buffer", "imagebuffer", "text", "model"})
    {
        SCOPED_TRACE(className);
        CElement* other = m_Hub.CreateElement(className, 1);
        // Both kinds of data are valid and would give a box on a modelbuffer, so only the class of
        // the element can be the reason for the refusal.
        const std::vector<uint8_t> bytes = Packed(1, {{1, 2, 3}});
        other->SetUCharArray(Key("bufferdata"), bytes.data(), int32_t(bytes.size()));
        const TString text("1 1 2 3 0 0 0 0 0");
        other->SetString(Key("modeldata"), &text);
        Reference(m_Model, other);
        CBoundingBox box;
        EXPECT_FALSE(GetModelBoundingBox(m_Model, &m_Hub, box));
        EXPECT_FALSE(CalculateModelBufferBox(m_Model, &m_Hub));
        EXPECT_TRUE(box.IsEmpty());
    }
    // A model naming itself.
    Reference(m_Model, m_Model);
    CBoundingBox box;
    EXPECT_FALSE(GetModelBoundingBox(m_Model, &m_Hub, box));
}

TEST_F(ModelUtilsTest, DeletedBufferIsNoBuffer)
{
    SetPacked(Packed(1, {{1, 2, 3}}));
    ASSERT_TRUE(m_Hub.DeleteElement(m_Buffer->GetId()));
    // The element is gone, so the fixture's pointer must not be used again. The model still holds
    // the id.
    m_Buffer = nullptr;
    CBoundingBox box;
    EXPECT_FALSE(GetModelBoundingBox(m_Model, &m_Hub, box));
}

TEST_F(ModelUtilsTest, TextBlockCorners)
{
    struct SCase
    {
        uint8_t horz;
        uint8_t vert;
        SPoint min;
        SPoint max;
    };
    // For a block of 100 by 20, horizontal 0 starts at the origin, 1 is centred on it (-50 to 50)
    // and 2 ends there. Vertical 0 hangs below (-20 to 0), 1 is centred and 2 stands above. Values
    // out of range act like horizontal 0 and vertical 2.
    const SCase cases[] = {
        {0, 0, {0, -20, 0}, {100, 0, 0}},   {1, 0, {-50, -20, 0}, {50, 0, 0}},
        {2, 1, {-100, -10, 0}, {0, 10, 0}}, {0, 2, {0, 0, 0}, {100, 20, 0}},
        {7, 9, {0, 0, 0}, {100, 20, 0}},
    };
    for (const SCase& c : cases)
    {
        // Cast to int because a uint8_t would be printed as a character.
        SCOPED_TRACE(testing::Message() << int(c.horz) << "/" << int(c.vert));
        CBoundingBox box;
        AddTextBoxCorners(c.horz, c.vert, 100.0f, 20.0f, box);
        ExpectBox(box, c.min, c.max);
    }
}

TEST_F(ModelUtilsTest, TextBoxFromLaidOutSize)
{
    CElement* text = m_Hub.CreateElement("text", 1);
    CBoundingBox point;
    // Without a laid-out size the text still has a box, a single point at the origin. This differs
    // from a model without data, which has none.
    EXPECT_TRUE(GetTextBoundingBox(text, &m_Hub, point));
    ExpectBox(point, {0, 0, 0}, {0, 0, 0});

    const INT32 width = 100;
    const INT32 height = 20;
    text->SetLong(Key("__AKTextBBWidth"), &width);
    text->SetLong(Key("__AKTextBBHeight"), &height);
    const UINT8 centred = 1;
    const UINT8 below = 0;
    text->SetUChar(Key("horzalign"), &centred);
    text->SetUChar(Key("vertalign"), &below);
    CBoundingBox box;
    EXPECT_TRUE(GetTextBoundingBox(text, &m_Hub, box));
    // The width is split around the origin by the centred alignment, and the whole height lies
    // below it.
    ExpectBox(box, {-50, -20, 0}, {50, 0, 0});

    // Without "vertalign" the block is centred vertically.
    text->ResetAttribute(Key("vertalign"), -1);
    CBoundingBox centredBox;
    GetTextBoundingBox(text, &m_Hub, centredBox);
    ExpectBox(centredBox, {-50, -10, 0}, {50, 10, 0});
}

TEST_F(ModelUtilsTest, SubtreeBoxesCarryTheLocalTransforms)
{
    SetPacked(Packed(2, {{0, 0, 0}, {1, 1, 1}}));
    CElement* group = m_Hub.CreateElement("group", 1);
    const float groupPosition[4] = {10, 0, 0, 0};
    const float modelPosition[4] = {0, 5, 0, 0};
    group->SetVector4(Key("position"), groupPosition);
    m_Model->SetVector4(Key("position"), modelPosition);
    // The child list and the parent link are set by separate calls; both are made here so the tree
    // is linked in each direction.
    ASSERT_TRUE(group->AppendChild(m_Model));
    m_Model->SetParent(group);

    CBoundingBox alone;
    // With false the children are left out, and a group has no extent of its own.
    EXPECT_FALSE(CalculateBoundingBox(group, false, &m_Hub, alone));
    EXPECT_TRUE(alone.IsEmpty());

    CBoundingBox subtree;
    EXPECT_TRUE(CalculateBoundingBox(group, true, &m_Hub, subtree));
    // The unit cube moves by the model's 5 in y and then by the group's 10 in x, giving 10 to 11,
    // 5 to 6 and 0 to 1.
    ExpectBox(subtree, {10, 5, 0}, {11, 6, 1});

    // The model by itself, in its parent's space.
    CBoundingBox self;
    // Only the model's own position is applied here; the group's 10 in x is not.
    EXPECT_TRUE(GetElementBoundingBox(m_Model, &m_Hub, self));
    ExpectBox(self, {0, 5, 0}, {1, 6, 1});

    // An inactive group has no content of its own, but its children still count.
    CElement* text = m_Hub.CreateElement("text", 1);
    // The text has no laid-out size, so it adds the point (10, 5, 0). That is already a corner of
    // the cube, and the box stays the same until the model is switched off.
    ASSERT_TRUE(m_Model->AppendChild(text));
    text->SetParent(m_Model);
    const BOOLEAN off = 0;
    group->SetBool(Key("active"), &off);
    CBoundingBox inactive;
    EXPECT_TRUE(CalculateBoundingBox(group, true, &m_Hub, inactive));
    ExpectBox(inactive, {10, 5, 0}, {11, 6, 1});

    // An inactive model adds nothing, its text child (a point at the model's
    // origin) still does.
    m_Model->SetBool(Key("active"), &off);
    CBoundingBox textOnly;
    EXPECT_TRUE(CalculateBoundingBox(group, true, &m_Hub, textOnly));
    // The point still carries both positions, which shows that inactive elements go on passing
    // their transforms to their children.
    ExpectBox(textOnly, {10, 5, 0}, {10, 5, 0});
}
