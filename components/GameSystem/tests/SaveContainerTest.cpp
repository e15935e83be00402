/*
 * Exercises a save container that packs objects into one data block and finds them by a two-word
 * key through a table of contents. Writing runs BeginObject, WriteField, EndObject; reading runs
 * OpenObject and then the typed readers, which work on the opened object. WriteTOC fills in the
 * table, and LoadImage takes a finished image back after checking it. Beginning an object whose
 * key is already present patches it in place instead of adding another. The last test covers how
 * save flags and a save key are derived from an object's properties.
 */
#include "GameSystem/Saves/SaveContainer.h"

#include "Base/Key.h"
#include "Base/Matrix.h"
#include "Base/PropertyContainer.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The bytes are widened before the shift because uint8_t promotes to int, where a top byte of 128
// or more shifted by 24 would run into the sign bit.
uint32_t SaveTestWord(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// The inverse of SaveTestWord, used to plant bad counts, offsets and lengths in an image.
void SaveTestPutWord(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Under a new key this adds 10 bytes of data: a 2-byte id, a 4-byte length and the 4-byte value.
// The offsets 0, 10 and 20 expected in the tests follow from that.
void WriteIntObject(CSaveContainer& container, uint32_t keyLow, uint32_t keyHigh, int32_t value)
{
    container.BeginObject(keyLow, keyHigh);
    container.WriteField(1, &value, sizeof(value));
    container.EndObject();
}
} // namespace

// Each test gets a fresh fixture, so the container starts empty. The diagnostics member is
// declared first and therefore outlives the container.
class SaveContainerTest : public ::testing::Test
{
protected:
    NTest::CDiagnostics m_diagnostics;
    CSaveContainer container;
};

TEST_F(SaveContainerTest, EmptyImageIsAllZero)
{
    EXPECT_EQ(container.WriteTOC(), 0u);
    // The image has its full fixed size however little is stored.
    const std::vector<uint8_t> image = container.GetImage();
    ASSERT_EQ(image.size(), 221184u);
    EXPECT_EQ(std::count(image.begin(), image.end(), uint8_t{0}), 221184);
}

TEST_F(SaveContainerTest, ImageLayoutAndTocOrder)
{
    WriteIntObject(container, 5, 1, 50);
    WriteIntObject(container, 7, 0, 70);
    WriteIntObject(container, 6, 0, 60);
    ASSERT_EQ(container.WriteTOC(), 3u);

    const uint8_t* toc = container.GetTocBuffer();
    EXPECT_EQ(SaveTestWord(toc), 3u);
    // Columns are the low key word, high key word, offset and size. Rows are sorted by the high
    // word and then the low one, so key 5 with high word 1 comes last. Offsets keep the order of
    // writing: that object was written first and lies at 0.
    const uint32_t expected[3][4] = {{6, 0, 20, 10}, {7, 0, 10, 10}, {5, 1, 0, 10}};
    for (int i = 0; i < 3; ++i)
        for (int w = 0; w < 4; ++w)
            EXPECT_EQ(SaveTestWord(toc + 4 + 16 * i + 4 * w), expected[i][w])
                << "entry " << i << " word " << w;
    EXPECT_EQ(SaveTestWord(toc + 4 + 16 * 3), 0u);

    // First record: id 1, length 4, the value 50.
    const uint8_t* data = container.GetDataBuffer();
    EXPECT_EQ(data[0] | data[1] << 8, 1);
    EXPECT_EQ(SaveTestWord(data + 2), 4u);
    EXPECT_EQ(SaveTestWord(data + 6), 50u);
    // Three objects of 10 bytes fill 0 to 29, so byte 30 is the first one left untouched.
    EXPECT_EQ(data[30], 0);

    // The same table when written again.
    const std::vector<uint8_t> before(toc, toc + CSaveContainer::kTocCapacity);
    container.WriteTOC();
    EXPECT_TRUE(std::equal(before.begin(), before.end(), container.GetTocBuffer()));
    EXPECT_TRUE(m_diagnostics.Lines().empty());
}

TEST_F(SaveContainerTest, OpenObjectFindsEveryKeyAndNoOther)
{
    // Low and high words run in different orders, and 0xffffffff in either place would sort first
    // if the words were compared as signed.
    const uint32_t keys[][2] = {{9, 2}, {1, 0}, {0xffffffff, 0}, {3, 0xffffffff}, {2, 2}};
    for (const auto& key : keys)
        WriteIntObject(container, key[0], key[1], static_cast<int32_t>(key[0] + key[1]));
    for (const auto& key : keys)
    {
        // No WriteTOC has been called here, so objects can be opened before the table is written
        // out.
        ASSERT_TRUE(container.OpenObject(key[0], key[1]));
        int32_t value = 0;
        ASSERT_TRUE(container.ReadInt32(1, value));
        EXPECT_EQ(value, static_cast<int32_t>(key[0] + key[1]));
    }
    // Both keys share their low word with a stored object and differ in the high word, so a match
    // on one half is not enough.
    EXPECT_FALSE(container.OpenObject(2, 0));
    EXPECT_FALSE(container.OpenObject(9, 3));

    CSaveContainer empty;
    EXPECT_FALSE(empty.OpenObject(0, 0));
}

TEST_F(SaveContainerTest, TypedReadersCheckTheSize)
{
    CMatrix4f matrix;
    matrix.m[3][0] = 12.5f;
    const int32_t number = -7;
    const uint8_t flag = 1;
    container.BeginObject(MakeKeyFromString("CPlayer"), 0);
    container.WriteField(0, &number, 4);
    container.WriteField(1, &flag, 1);
    container.WriteField(2, matrix.m, 64);
    container.WriteField(0x8000, &flag, 1); // sorts first as a signed id
    container.EndObject();

    ASSERT_TRUE(container.OpenObject(MakeKeyFromString("CPlayer"), 0));
    int32_t readNumber = 99;
    bool readFlag = false;
    CMatrix4f readMatrix;
    EXPECT_TRUE(container.ReadInt32(0, readNumber));
    EXPECT_EQ(readNumber, -7);
    EXPECT_TRUE(container.ReadBool(1, readFlag));
    EXPECT_TRUE(readFlag);
    EXPECT_TRUE(container.ReadMatrix(2, readMatrix));
    EXPECT_FLOAT_EQ(readMatrix.m[3][0], 12.5f);
    EXPECT_TRUE(container.ReadBool(0x8000, readFlag));

    // Wrong sizes and missing ids leave the outputs alone.
    readNumber = 99;
    // Field 1 holds a single byte, id 3 was not written, and field 0 has 4 bytes where a matrix
    // needs 64.
    EXPECT_FALSE(container.ReadInt32(1, readNumber));
    EXPECT_FALSE(container.ReadInt32(3, readNumber));
    EXPECT_EQ(readNumber, 99);
    EXPECT_FALSE(container.ReadMatrix(0, readMatrix));
    EXPECT_FLOAT_EQ(readMatrix.m[3][0], 12.5f);

    CSaveContainer::SFieldInfo field;
    ASSERT_TRUE(container.FindField(2, field));
    EXPECT_EQ(field.size, 64u);
    // The offset points at the value, behind its 6-byte field header: 10 bytes for field 0, 7 for
    // field 1 and 6 for this header make 23.
    EXPECT_EQ(field.offset, 6u + 4 + 6 + 1 + 6);
}

TEST_F(SaveContainerTest, DuplicateFieldIdsFindOne)
{
    const int32_t a = 1;
    const int32_t b = 2;
    container.BeginObject(1, 0);
    container.WriteField(4, &a, 4);
    container.WriteField(4, &b, 4);
    container.EndObject();
    ASSERT_TRUE(container.OpenObject(1, 0));
    int32_t value = 0;
    EXPECT_TRUE(container.ReadInt32(4, value));
    // Which of the two is found is left open, so callers must not rely on the first or the last
    // one winning.
    EXPECT_TRUE(value == 1 || value == 2);
}

TEST_F(SaveContainerTest, PatchingChangesOnlyFieldsOfTheSameIdAndLength)
{
    WriteIntObject(container, 1, 0, 10);
    WriteIntObject(container, 2, 0, 20);
    const std::vector<uint8_t> before = container.GetImage();

    const int32_t patched = 11;
    const int16_t narrow = 5;
    // The key exists, so this opens the stored object for patching. A field is overwritten only
    // where id and length both match: the 2-byte write to field 1 is refused, and so is field 2,
    // because patching cannot add fields.
    container.BeginObject(1, 0);
    EXPECT_TRUE(container.WriteField(1, &patched, 4));
    EXPECT_FALSE(container.WriteField(1, &narrow, 2));
    EXPECT_FALSE(container.WriteField(2, &patched, 4));
    container.EndObject();

    // Neither the entry count nor the data in use grows: the two objects still take 10 bytes each.
    EXPECT_EQ(container.GetEntries().size(), 2u);
    EXPECT_EQ(container.GetDataUsed(), 20u);
    const std::vector<uint8_t> after = container.GetImage();
    size_t changed = 0;
    for (size_t i = 0; i < after.size(); ++i)
        changed += before[i] != after[i];
    EXPECT_EQ(changed, 1u); // the low byte of 10 -> 11
    ASSERT_TRUE(container.OpenObject(1, 0));
    int32_t value = 0;
    EXPECT_TRUE(container.ReadInt32(1, value));
    EXPECT_EQ(value, 11);
}

TEST_F(SaveContainerTest, LoadImageRoundTripAndAppendsBehind)
{
    WriteIntObject(container, 3, 0, 30);
    WriteIntObject(container, 1, 0, 10);
    container.WriteTOC();
    const std::vector<uint8_t> image = container.GetImage();

    CSaveContainer loaded;
    ASSERT_TRUE(loaded.LoadImage(image.data(), image.size()));
    EXPECT_EQ(loaded.GetEntries().size(), 2u);
    // The fill level has to be recovered from the image, or the next object would be written over
    // the loaded ones.
    EXPECT_EQ(loaded.GetDataUsed(), 20u);
    int32_t value = 0;
    ASSERT_TRUE(loaded.OpenObject(3, 0));
    EXPECT_TRUE(loaded.ReadInt32(1, value));
    EXPECT_EQ(value, 30);

    WriteIntObject(loaded, 2, 0, 20);
    // Looked at before WriteTOC, while the new entry is still the last. In key order, 2 stands
    // between 1 and 3.
    EXPECT_EQ(loaded.GetEntries().back().offset, 20u);
    EXPECT_EQ(loaded.WriteTOC(), 3u);
    ASSERT_TRUE(loaded.OpenObject(1, 0));
    EXPECT_TRUE(loaded.ReadInt32(1, value));
    EXPECT_EQ(value, 10);
}

// Hostile and truncated images are refused with a diagnostic and leave the
// container empty.
TEST_F(SaveContainerTest, LoadImageRefusesBadImages)
{
    WriteIntObject(container, 1, 0, 10);
    container.WriteTOC();
    const std::vector<uint8_t> good = container.GetImage();

    struct SCase
    {
        const char* name;
        size_t size;
        size_t patchAt;
        uint32_t patchValue;
    };
    // The patches hit the entry count at 0 or, in the first entry, its offset at 4 + 8 and its
    // size at 4 + 12. "truncated" writes the count of 1 that is already there, so only the size
    // passed to LoadImage is wrong. A count of 1024 is one more than the table can hold.
    const SCase cases[] = {
        {"truncated", CSaveContainer::kImageSize - 1, 0, 1},
        {"count too large", CSaveContainer::kImageSize, 0, 1024},
        {"count huge", CSaveContainer::kImageSize, 0, 0xffffffff},
        {"offset past data", CSaveContainer::kImageSize, 4 + 8, 204801},
        {"size past data", CSaveContainer::kImageSize, 4 + 12, 204801},
        {"size huge", CSaveContainer::kImageSize, 4 + 12, 0xfffffff0},
    };
    for (const SCase& c : cases)
    {
        std::vector<uint8_t> image = good;
        SaveTestPutWord(image.data() + c.patchAt, c.patchValue);
        m_diagnostics.Clear();
        CSaveContainer loaded;
        // Gives the container an object beforehand, so the checks below show that a refused load
        // also drops the old content.
        WriteIntObject(loaded, 9, 9, 9);
        EXPECT_FALSE(loaded.LoadImage(image.data(), c.size)) << c.name;
        EXPECT_FALSE(m_diagnostics.Lines().empty()) << c.name;
        EXPECT_TRUE(loaded.GetEntries().empty()) << c.name;
        EXPECT_EQ(loaded.GetDataUsed(), 0u) << c.name;
    }
    EXPECT_FALSE(container.LoadImage(nullptr, 0));
}

// A field record whose length runs past its object is where the walk stops.
TEST_F(SaveContainerTest, HostileFieldLengthsStayInsideTheObject)
{
    const int32_t value = 5;
    container.BeginObject(1, 0);
    container.WriteField(1, &value, 4);
    container.WriteField(2, &value, 4);
    container.EndObject();
    container.WriteTOC();
    std::vector<uint8_t> image = container.GetImage();
    // Skips the table, the first 10-byte record and the 2-byte id to reach the second record's
    // length. In 32 bits, 0xfffffffa plus the 6-byte header wraps to 0, so a walk adding them that
    // way would stay on the same record for good.
    SaveTestPutWord(image.data() + CSaveContainer::kTocCapacity + 10 + 2, 0xfffffffa);

    CSaveContainer loaded;
    // Loading still succeeds: the table entry is valid, and the bad length only matters once the
    // fields are walked.
    ASSERT_TRUE(loaded.LoadImage(image.data(), image.size()));
    ASSERT_TRUE(loaded.OpenObject(1, 0));
    int32_t read = 0;
    EXPECT_TRUE(loaded.ReadInt32(1, read));
    CSaveContainer::SFieldInfo field;
    EXPECT_FALSE(loaded.FindField(2, field));
}

// An unsorted table (not written by us) is still searchable.
TEST_F(SaveContainerTest, LoadImageWithUnsortedTable)
{
    WriteIntObject(container, 1, 0, 10);
    WriteIntObject(container, 2, 0, 20);
    container.WriteTOC();
    std::vector<uint8_t> image = container.GetImage();
    // Swaps the two 16-byte entries behind the count word. The data stays where it is, since each
    // entry carries its own offset.
    std::vector<uint8_t> first(image.begin() + 4, image.begin() + 20);
    std::copy(image.begin() + 20, image.begin() + 36, image.begin() + 4);
    std::copy(first.begin(), first.end(), image.begin() + 20);

    CSaveContainer loaded;
    ASSERT_TRUE(loaded.LoadImage(image.data(), image.size()));
    int32_t value = 0;
    ASSERT_TRUE(loaded.OpenObject(1, 0));
    EXPECT_TRUE(loaded.ReadInt32(1, value));
    EXPECT_EQ(value, 10);
    ASSERT_TRUE(loaded.OpenObject(2, 0));
    EXPECT_TRUE(loaded.ReadInt32(1, value));
    EXPECT_EQ(value, 20);
}

TEST_F(SaveContainerTest, TocReportsAlmostFullAndTooSmall)
{
    // Objects without fields use no data but still take a table entry, so the table can be filled
    // on its own.
    for (uint32_t i = 0; i < 818; ++i)
    {
        container.BeginObject(i, 0);
        container.EndObject();
    }
    container.WriteTOC();
    EXPECT_TRUE(m_diagnostics.Lines().empty());

    // The 819th entry is the first to set off the warning; 818 pass silently.
    container.BeginObject(818, 0);
    container.EndObject();
    container.WriteTOC();
    EXPECT_NE(m_diagnostics.Text().find("CSaveContainer: TOC buffer is almost full."), std::string::npos);

    for (uint32_t i = 819; i < 1024; ++i)
    {
        container.BeginObject(i, 0);
        container.EndObject();
    }
    m_diagnostics.Clear();
    // 1024 objects exist, but only 1023 are written, taking 4 + 1023 * 16 = 16372 bytes. The count
    // word in the table matches what was written, not what the container holds.
    EXPECT_EQ(container.WriteTOC(), 1023u);
    EXPECT_NE(m_diagnostics.Text().find("CSaveContainer: The TOC buffer size is too small"),
              std::string::npos);
    EXPECT_EQ(SaveTestWord(container.GetTocBuffer()), 1023u);
}

TEST_F(SaveContainerTest, FullDataBlockRefusesTheWholeObject)
{
    // Leaves room for just the 6-byte field header, so this one field fills the data block to the
    // last byte.
    std::vector<uint8_t> big(CSaveContainer::kDataCapacity - 6, 1);
    container.BeginObject(1, 0);
    EXPECT_TRUE(container.WriteField(0, big.data(), static_cast<uint32_t>(big.size())));
    container.EndObject();
    EXPECT_EQ(container.GetDataUsed(), CSaveContainer::kDataCapacity);

    container.BeginObject(2, 0);
    // Even a field of length 0 needs its 6-byte header, and no byte is left. EndObject then adds
    // no entry for the object.
    EXPECT_FALSE(container.WriteField(0, big.data(), 0));
    container.EndObject();
    // rfind with position 0 tests for a prefix, so this message must be the first one reported.
    // Filling the block exactly has therefore raised none.
    EXPECT_EQ(m_diagnostics.Text().rfind("SaveContainer is full!", 0), 0u);
    EXPECT_EQ(container.GetEntries().size(), 1u);
    EXPECT_FALSE(container.OpenObject(2, 0));
}

TEST_F(SaveContainerTest, MisuseIsRefused)
{
    const int32_t value = 1;
    // No object has been begun, so the write is refused and uses no data.
    EXPECT_FALSE(container.WriteField(1, &value, 4));
    EXPECT_EQ(container.GetDataUsed(), 0u);

    WriteIntObject(container, 1, 0, 10);
    container.BeginObject(2, 0);
    // Reading cannot start while another object is being written. After EndObject the same call
    // succeeds.
    EXPECT_FALSE(container.OpenObject(1, 0));
    container.WriteField(1, &value, 4);
    container.EndObject();
    ASSERT_TRUE(container.OpenObject(1, 0));
    int32_t read = 0;
    EXPECT_TRUE(container.ReadInt32(1, read));
    EXPECT_EQ(read, 10);
}

TEST(SaveObjectInfo, ReadProperties)
{
    struct SCase
    {
        bool hasSave;
        bool save;
        const char* target;
        uint8_t flags;
        uint32_t key;
    };
    // Without a set "save" property the target is ignored. The target "global" sets a flag and
    // keeps key 0, while another name such as "door_12" is hashed into the key.
    const SCase cases[] = {
        {false, false, "global", 0, 0},
        {true, false, "global", 0, 0},
        {true, true, nullptr, CSaveObjectInfo::kSaveEnabled, 0},
        {true, true, "", CSaveObjectInfo::kSaveEnabled, 0},
        {true, true, "global", CSaveObjectInfo::kSaveEnabled | CSaveObjectInfo::kGlobal, 0},
        {true, true, "door_12", CSaveObjectInfo::kSaveEnabled, HashStdString("door_12")},
    };
    for (const SCase& c : cases)
    {
        CPropertyContainer properties;
        // The property is left out altogether when hasSave is false, so a missing value and a
        // stored 0 are tested apart. A null target is left out in the same way.
        if (c.hasSave)
            properties.SetInt(MakeKeyFromString("save"), c.save ? 1 : 0);
        if (c.target)
            properties.SetString(CSaveObjectInfo::kTargetProperty, c.target);
        CSaveObjectInfo info;
        info.ReadProperties(properties);
        EXPECT_EQ(info.flags, c.flags) << (c.target ? c.target : "(none)");
        EXPECT_EQ(info.saveKey, c.key) << (c.target ? c.target : "(none)");
    }
}
