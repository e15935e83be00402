/*
 * Checks reading and writing of binary property files. A file is a run of records; a record is a
 * byte with its section count, then sections of a 16-bit type, a 16-bit count and their items, and
 * a child item holds a nested record. Tests either build such bytes by hand with CPropertyBytes or
 * write a tree, then load them through a memory stream and inspect the tree and the captured
 * diagnostics. The byte-order flags are globals shared by reader and writer, so a test that sets
 * them must see them restored.
 */
#include "Base/Debug.h"
#include "Base/Matrix.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"
#include "Base/StreamWrite.h"
#include "Base/Vector.h"
#include "TestSupport/MemoryStream.h"

#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using CPlainFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

using CPropertyTestSink = NTest::CMemoryWriteStream;

// Builds binary property files field by field, little-endian unless asked.
class CPropertyBytes
{
public:
    std::vector<uint8_t> bytes;

    CPropertyBytes& U8(uint8_t v) { return Raw(&v, 1); }
    // Raw copies values as they lie in memory, so the plain form is little-endian on a
    // little-endian host, and big reverses it.
    CPropertyBytes& U16(uint16_t v, bool big = false)
    {
        if (big)
            v = __builtin_bswap16(v);
        return Raw(&v, 2);
    }
    CPropertyBytes& U32(uint32_t v, bool big = false)
    {
        if (big)
            v = __builtin_bswap32(v);
        return Raw(&v, 4);
    }
    CPropertyBytes& F32(float f, bool big = false)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return U32(v, big);
    }
    // A 32-bit byte count, then the characters without a terminator. The count is not swapped
    // here; a test for swapped files writes the two parts separately.
    CPropertyBytes& Name(const std::string& name)
    {
        return U32(static_cast<uint32_t>(name.size())).Text(name);
    }
    CPropertyBytes& Text(const std::string& text) { return Raw(text.data(), text.size()); }
    CPropertyBytes& Section(uint16_t type, uint16_t count) { return U16(type).U16(count); }
    CPropertyBytes& IntValue(int32_t v) { return U8(1).U32(static_cast<uint32_t>(v)); }
    CPropertyBytes& Append(const CPropertyBytes& other)
    {
        return Raw(other.bytes.data(), other.bytes.size());
    }

private:
    CPropertyBytes& Raw(const void* data, size_t size)
    {
        const auto* begin = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), begin, begin + size);
        return *this;
    }
};

namespace
{
} // namespace

// Captures diagnostics and restores the byte-order flags.
class PropertyFileBinary : public ::testing::Test
{
protected:
    // A flag left set would change the tests that follow; TearDown also runs when a fatal check
    // ends a test early.
    void TearDown() override
    {
        NLibrary::g_readBigEndian = false;
        NLibrary::g_writeBigEndian = false;
    }

    NTest::CDiagnostics m_diagnostics;

    template <class TFile = CPlainFile, class TContainer>
    static bool Load(const std::vector<uint8_t>& bytes, TContainer& target)
    {
        NLibrary::CRamStream stream(static_cast<const void*>(bytes.data()), bytes.size(), "test.bin");
        TFile file;
        return file.LoadBinary(stream, target);
    }
    template <class TContainer> static std::vector<uint8_t> Write(const TContainer& container)
    {
        CPropertyTestSink sink;
        // The extra parentheses keep the comma between the template arguments from splitting the
        // macro argument.
        EXPECT_TRUE((TPropertyFile<TContainer, NullPropertyExtender<TContainer>>::WriteBinaryContainer(
            sink, container)));
        return sink.bytes;
    }
};

namespace
{
uint32_t Key(const char* name) { return MakeKeyFromString(name); }

template <class TContainer> void FillEveryType(TContainer& c)
{
    const auto K = [](const char* n) { return TContainer::MakeKey(n); };
    CMatrix4f matrix;
    // A matrix is read from twelve floats, with its last column filled in as 0, 0, 0, 1, so the
    // changed cells lie in the first three columns.
    matrix.m[0][1] = 2.0f;
    matrix.m[3][2] = -4.0f;
    c.SetInt(K("int"), -7);
    c.SetFloat(K("float"), 0.25f);
    c.SetString(K("string"), "hello");
    c.SetString(K("nulltext"), nullptr);
    c.SetVec2(K("vec2"), CVector2f(1, 2));
    c.SetVec3(K("vec"), CVector3f(1, 2, 3));
    c.SetVec4(K("vec4"), CVector4f(1, 2, 3, 4));
    c.SetMatrix(K("mat"), matrix);
    CPropertyValue list;
    list.SetIntList({3, -1, 4});
    c.SetValue(K("vec_int"), list);
    list.SetFloatList({1.5f, 2.5f});
    c.SetValue(K("vec_float"), list);
    c.SetValue(K("empty"), CPropertyValue());
    TContainer& child = c.CreateChild(K("child"));
    child.SetInt(K("x"), 1);
    child.CreateChild(K("grandchild")).SetString(K("leaf"), "deep");
    c.CreateChild(K("emptychild"));
}

// Compares the entry counts, then looks up each of a's keys in b and recurses into children; the
// reason for the first difference travels up as an AssertionResult.
template <class TContainer>::testing::AssertionResult SameTree(const TContainer& a, const TContainer& b)
{
    if (a.GetEntryCount() != b.GetEntryCount())
        return ::testing::AssertionFailure()
               << "entry counts " << a.GetEntryCount() << " and " << b.GetEntryCount();
    for (auto it = a.FirstValue(); it != a.End(); it = a.NextValue(it))
    {
        const CPropertyValue& va = a.ValueAt(it);
        const CPropertyValue& vb = b.GetValue(a.KeyAt(it));
        if (va.GetType() != vb.GetType())
            return ::testing::AssertionFailure() << "types " << va.GetType() << " and " << vb.GetType();
        // Each value goes alone under key 1 into a plain container, so one byte comparison serves
        // all value types, whatever key type the trees use.
        CPropertyContainer ca, cb; // compare through the text of a re-written record
        ca.SetValue(1, va);
        cb.SetValue(1, vb);
        CPropertyTestSink sa, sb;
        CPlainFile::WriteBinaryContainer(sa, ca);
        CPlainFile::WriteBinaryContainer(sb, cb);
        if (sa.bytes != sb.bytes)
            return ::testing::AssertionFailure() << "values of type " << va.GetType() << " differ";
    }
    for (auto it = a.FirstChild(); it != a.End(); it = a.NextChild(it))
    {
        // Needed before descending: GetChild on a missing key returns an empty container, which
        // would pass as equal to an empty child such as emptychild.
        if (b.GetEntryKind(a.KeyAt(it)) != 1)
            return ::testing::AssertionFailure() << "a child is missing";
        const auto inner = SameTree(a.ChildAt(it), b.GetChild(a.KeyAt(it)));
        if (!inner)
            return inner;
    }
    return ::testing::AssertionSuccess();
}
} // namespace

template <class TContainer> class PropertyFileRoundTrip : public PropertyFileBinary
{
};
using PropertyFileContainerTypes =
    ::testing::Types<CPropertyContainer, CPropertyContainerIdString, CPooledPropertyContainer>;
TYPED_TEST_SUITE(PropertyFileRoundTrip, PropertyFileContainerTypes);

TYPED_TEST(PropertyFileRoundTrip, WrittenTreesReadBackWithEveryValueType)
{
    TypeParam written;
    FillEveryType(written);
    const std::vector<uint8_t> bytes = this->Write(written);
    TypeParam read;
    ASSERT_TRUE(
        (this->template Load<TPropertyFile<TypeParam, NullPropertyExtender<TypeParam>>>(bytes, read)));
    EXPECT_TRUE(SameTree(written, read));
    EXPECT_TRUE(this->m_diagnostics.Text().empty()) << this->m_diagnostics.Text();

    // The same again with both byte-order flags set.
    NLibrary::g_writeBigEndian = true;
    const std::vector<uint8_t> swapped = this->Write(written);
    // Without this check, flags that did nothing would still pass the round trip below.
    EXPECT_NE(swapped, bytes);
    NLibrary::g_readBigEndian = true;
    TypeParam readSwapped;
    ASSERT_TRUE((this->template Load<TPropertyFile<TypeParam, NullPropertyExtender<TypeParam>>>(
        swapped, readSwapped)));
    EXPECT_TRUE(SameTree(written, readSwapped));
}

TEST_F(PropertyFileBinary, EmptyFileLoadsAndLeavesTheTargetAlone)
{
    CPropertyContainer target;
    target.SetInt(1, 1);
    EXPECT_TRUE(Load({}, target));
    EXPECT_EQ(target.GetEntryCount(), 1u);
}

TEST_F(PropertyFileBinary, NamedEntriesIterateInKeyOrderNotFileOrder)
{
    CPropertyBytes file;
    const char* names[] = {"zebra", "apple", "mango", "kiwi"};
    // Two sections follow: type 1 holds named children and type 2 named values. The 0 after each
    // child name is that child's own section count, so the child is empty.
    file.U8(2).Section(1, 4);
    for (const char* name : names)
        file.Name(name).U8(0);
    file.Section(2, 4);
    for (const char* name : names)
        file.Name(std::string(name) + "_v").IntValue(1);
    CPropertyContainer c;
    ASSERT_TRUE(Load(file.bytes, c));
    std::vector<uint32_t> keys;
    for (auto it = c.FirstChild(); it != c.End(); it = c.NextChild(it))
        keys.push_back(c.KeyAt(it));
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(c.GetEntryCount(), 8u);
}

// The reader goes on to the next record until the stream ends, adding to the same container, so b
// changes from 2 to 20 and a is untouched.
TEST_F(PropertyFileBinary, ConsecutiveRecordsAccumulateAndLaterKeysWin)
{
    CPropertyBytes file;
    file.U8(1).Section(2, 2).Name("a").IntValue(1).Name("b").IntValue(2);
    file.U8(1).Section(2, 2).Name("b").IntValue(20).Name("c").IntValue(30);
    CPropertyContainer c;
    ASSERT_TRUE(Load(file.bytes, c));
    int32_t a = 0, b = 0, cc = 0;
    EXPECT_TRUE(c.GetInt(Key("a"), a) && a == 1);
    EXPECT_TRUE(c.GetInt(Key("b"), b) && b == 20);
    EXPECT_TRUE(c.GetInt(Key("c"), cc) && cc == 30);
}

// Type 9 with no items is passed over, though an unknown type with items is refused, as the type 6
// case further down shows.
TEST_F(PropertyFileBinary, EmptySectionsAreSkippedWhateverTheirType)
{
    CPropertyBytes file;
    file.U8(2).Section(9, 0).Section(2, 1).Name("after").IntValue(5);
    CPropertyContainer c;
    ASSERT_TRUE(Load(file.bytes, c));
    EXPECT_TRUE(c.Contains(Key("after")));
}

TEST_F(PropertyFileBinary, SpecialValueRecords)
{
    CPropertyBytes file;
    file.U8(1).Section(2, 4);
    // Value type 3 is a string with a 16-bit length; length 0 gives a string entry that reads as
    // empty text. Types 7 and 200 are read as having no data and give an entry of type none, so
    // the next name starts right after the type byte.
    file.Name("nulltext").U8(3).U16(0);
    file.Name("mat3").U8(7);
    file.Name("unknown").U8(200);
    file.Name("mat").U8(8);
    // The floats fill rows of three, so float i + 1 lands in m[i / 3][i % 3]: the last, 12, goes
    // to m[3][2].
    for (int i = 0; i < 12; ++i)
        file.F32(static_cast<float>(i + 1));
    CPropertyContainer c;
    ASSERT_TRUE(Load(file.bytes, c));
    const CPropertyValue& text = std::as_const(c).GetValue(Key("nulltext"));
    EXPECT_EQ(text.GetType(), CPropertyValue::kTypeString);
    std::string s = "x";
    EXPECT_TRUE(c.GetString(Key("nulltext"), s));
    EXPECT_EQ(s, "");
    EXPECT_EQ(std::as_const(c).GetValue(Key("mat3")).GetType(), CPropertyValue::kTypeNone);
    EXPECT_EQ(c.GetEntryKind(Key("mat3")), 2u);
    EXPECT_EQ(std::as_const(c).GetValue(Key("unknown")).GetType(), CPropertyValue::kTypeNone);
    CMatrix4f m;
    ASSERT_TRUE(c.GetMatrix(Key("mat"), m));
    EXPECT_EQ(m.m[0][0], 1.0f);
    EXPECT_EQ(m.m[3][2], 12.0f);
    EXPECT_EQ(m.m[0][3], 0.0f);
    EXPECT_EQ(m.m[1][3], 0.0f);
    EXPECT_EQ(m.m[2][3], 0.0f);
    EXPECT_EQ(m.m[3][3], 1.0f);
}

TEST_F(PropertyFileBinary, SwapFlagReversesOnlyTheFieldsItCovers)
{
    NLibrary::g_readBigEndian = true;
    CPropertyBytes file;
    file.U8(2);
    file.U16(5, true).U16(3, true); // keyed values: type and count swapped
    // Here the key is swapped as well as the number. An unswapped read of the number would give
    // 0x04030201.
    file.U32(Key("int"), true).U8(1).U32(0x01020304, true);
    file.U32(Key("vec"), true).U8(5).F32(1.0f, true).F32(2.0f, true).F32(3.0f, true);
    file.U32(Key("list"), true).U8(9).U32(2).U32(7).U32(8); // list count and elements as stored
    file.U16(4, true).U16(1, true).U32(Key("child"));       // keyed child: key as stored
    file.U8(1).U16(2, true).U16(1, true);
    file.U32(3, true).Text("str").U8(3).U16(2).Text("ok"); // name length swapped, string length not
    CPropertyContainer c;
    ASSERT_TRUE(Load(file.bytes, c)) << m_diagnostics.Text();
    int32_t i = 0;
    CVector3f v;
    std::string s;
    EXPECT_TRUE(c.GetInt(Key("int"), i));
    EXPECT_EQ(i, 0x01020304);
    EXPECT_TRUE(c.GetVec3(Key("vec"), v) && v == CVector3f(1, 2, 3));
    ASSERT_NE(std::as_const(c).GetValue(Key("list")).GetIntList(), nullptr);
    EXPECT_EQ(*std::as_const(c).GetValue(Key("list")).GetIntList(), (std::vector<int32_t>{7, 8}));
    EXPECT_TRUE(std::as_const(c).GetChild(Key("child")).GetString(Key("str"), s) && s == "ok");
}

// A failed load is not rolled back: entries read before the damage stay, but the child being read
// is taken out, so it is not left half filled.
TEST_F(PropertyFileBinary, TruncatedChildIsRemovedAndTheLoadFails)
{
    CPropertyBytes file;
    file.U8(2).Section(2, 1).Name("kept").IntValue(1);
    file.Section(1, 1).Name("cut").U8(1).Section(2, 1).Name("x"); // ends inside the child
    CPropertyContainer c;
    EXPECT_FALSE(Load(file.bytes, c));
    EXPECT_TRUE(c.Contains(Key("kept")));
    EXPECT_FALSE(c.Contains(Key("cut")));
    EXPECT_FALSE(m_diagnostics.Text().empty());
}

// Two equal records in a row are cut at every length. Only 0, one record or both make a whole
// file; a cut inside the second record fails even though the first was complete.
TEST_F(PropertyFileBinary, EveryTruncationOfAFileIsRefusedOrEndsOnARecord)
{
    CPropertyContainer written;
    FillEveryType(written);
    const std::vector<uint8_t> record = Write(written);
    std::vector<uint8_t> bytes = record;
    bytes.insert(bytes.end(), record.begin(), record.end());
    for (size_t length = 0; length <= bytes.size(); ++length)
    {
        SCOPED_TRACE(length);
        m_diagnostics.Clear();
        CPropertyContainer c;
        const bool whole = length == 0 || length == record.size() || length == bytes.size();
        EXPECT_EQ(Load(std::vector<uint8_t>(bytes.begin(), bytes.begin() + length), c), whole);
        EXPECT_EQ(m_diagnostics.Text().empty(), whole);
    }
}

TEST_F(PropertyFileBinary, HostileFilesAreRefusedWithADiagnostic)
{
    std::vector<uint8_t> deep;
    for (int i = 0; i < 100000; ++i)
    {
        // One level is a section count of 1, type 4, item count 1 and key 1; the next level is
        // that child's record. Reading 100000 of them by unlimited recursion could exhaust the
        // stack.
        const uint8_t level[] = {1, 4, 0, 1, 0, 1, 0, 0, 0};
        deep.insert(deep.end(), std::begin(level), std::end(level));
    }
    deep.push_back(0);
    struct SCase
    {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* diagnostic;
    };
    // Each case pairs damaged bytes with a piece of the expected message. A name length of 1025 is
    // refused for its size, while 1000 passes that limit and fails because the file ends. The list
    // counts must be judged against the bytes left before memory is reserved: 0xffffffff ints
    // would need about 16 GB, and 0x40000000 floats of 4 bytes come to 2^32, which wraps to 0 in
    // 32-bit arithmetic.
    const SCase cases[] = {
        {"name too long", CPropertyBytes().U8(1).Section(2, 1).U32(1025).IntValue(1).bytes, "strlen(1025)"},
        {"name beyond the file", CPropertyBytes().U8(1).Section(2, 1).U32(1000).Text("abc").bytes, "damaged"},
        {"huge int list", CPropertyBytes().U8(1).Section(2, 1).Name("l").U8(9).U32(0xffffffff).U32(1).bytes,
         "list"},
        {"huge float list", CPropertyBytes().U8(1).Section(2, 1).Name("l").U8(10).U32(0x40000000).bytes,
         "list"},
        {"huge item count", CPropertyBytes().U8(1).Section(1, 0xffff).Name("a").U8(0).bytes, "items"},
        {"huge block", CPropertyBytes().U8(1).Section(3, 0xffff).U32(0).bytes, "block"},
        {"string beyond the file",
         CPropertyBytes().U8(1).Section(2, 1).Name("s").U8(3).U16(500).Text("ab").bytes, "damaged"},
        {"invalid section type",
         CPropertyBytes().U8(2).Section(6, 1).Section(2, 1).Name("a").IntValue(1).bytes, "section type 6"},
        {"section header cut", CPropertyBytes().U8(3).Section(2, 0).U16(2).bytes, "damaged"},
        {"value cut", CPropertyBytes().U8(1).Section(5, 1).U32(1).U8(5).F32(1).bytes, "damaged"},
        {"deep nesting", deep, "nested deeper"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_diagnostics.Clear();
        CPropertyContainer target;
        EXPECT_FALSE(Load(c.bytes, target));
        EXPECT_NE(m_diagnostics.Text().find(c.diagnostic), std::string::npos) << m_diagnostics.Text();
    }
}

TEST_F(PropertyFileBinary, NestingUpToTheLimitLoads)
{
    CPropertyContainer root;
    CPropertyContainer* node = &root;
    // The root itself is not counted: kMaxNesting levels of children below it still load.
    for (int i = 0; i < NPropertyBinary::kMaxNesting; ++i)
        node = &node->CreateChild(1);
    node->SetInt(2, 42);
    CPropertyContainer read;
    ASSERT_TRUE(Load(Write(root), read));
    const CPropertyContainer* leaf = &read;
    // A lost level would yield an empty container, so it shows up as a failed GetInt at the end.
    for (int i = 0; i < NPropertyBinary::kMaxNesting; ++i)
        leaf = &leaf->GetChild(1);
    int32_t value = 0;
    EXPECT_TRUE(leaf->GetInt(2, value) && value == 42);

    node->CreateChild(1); // one level too deep for the reader: the writer refuses
    CPropertyTestSink sink;
    EXPECT_FALSE(CPlainFile::WriteBinaryContainer(sink, root));
}

TEST_F(PropertyFileBinary, BlocksWithoutAnExtenderAreSkippedByLength)
{
    CPropertyBytes file;
    // For a section of type 3 the count is a length in bytes, so the reader can step over the five
    // bytes and find the next section.
    file.U8(2).Section(3, 5).Text("\x01\x02\x03\x04\x05").Section(2, 1).Name("after").IntValue(1);
    CPropertyContainer c;
    ASSERT_TRUE(Load(file.bytes, c));
    EXPECT_TRUE(c.Contains(Key("after")));
}

// Reads an object count from each block, or more bytes than it has.
class CPropertyTestLoader : public NullPropertyExtender<CPropertyContainer>
{
public:
    // Answer of TakesObjects: true has the reader remove each finished object from the tree, false
    // leaves it there.
    bool takes = true;
    // Number of finished objects at which ShouldStop says yes; 0 lets the load run on.
    int stopAfter = 0;
    // Bytes requested per block; at least 1, because ReadBlock looks at data[0].
    size_t readAttempt = 1;
    // Ids in the order the objects ended, with -1 for a container that has no int under key 1,
    // such as the root in these tests.
    std::vector<int32_t> ended;
    std::vector<size_t> blockBytesRead;

    // Asks for readAttempt bytes whatever byteCount says, so the limit has to come from the
    // stream. The first byte is the number of objects: a 2 creates children 100 and 101, each with
    // its key repeated as an int under key 1 for OnObjectEnd to record.
    void ReadBlock(NLibrary::CStream& stream, uint32_t byteCount, CPropertyContainer& container) override
    {
        std::vector<uint8_t> data(readAttempt);
        size_t got = 0;
        stream.Read(data.data(), 1, data.size(), &got);
        blockBytesRead.push_back(got);
        (void)byteCount;
        for (uint32_t i = 0; i < data[0]; ++i)
            container.CreateChild(100 + i).SetInt(1, static_cast<int32_t>(100 + i));
    }
    int OnObjectEnd(CPropertyContainer& container) override
    {
        int32_t id = -1;
        container.GetInt(1, id);
        ended.push_back(id);
        return 1;
    }
    int ShouldStop() override { return stopAfter && static_cast<int>(ended.size()) >= stopAfter ? 1 : 0; }
    bool TakesObjects() override { return takes; }
};
using CLoaderFile = TPropertyFile<CPropertyContainer, CPropertyTestLoader>;

// The block is 4 bytes long. Asking for 1 leaves three unread and asking for 64 gets only 4;
// either way the reader must go on at the end of the block, or the next section would be misread.
TEST_F(PropertyFileBinary, ExtenderReadsOnlyItsBlockAndTakesTheObjects)
{
    CPropertyBytes file;
    file.U8(2).Section(3, 4).U8(2).U8(0xaa).U8(0xbb).U8(0xcc).Section(2, 1).Name("after").IntValue(7);
    struct SCase
    {
        size_t attempt;
        size_t expectedRead;
    };
    for (const SCase& sc : {SCase{1, 1}, SCase{64, 4}})
    {
        SCOPED_TRACE(sc.attempt);
        CPropertyTestLoader loader;
        loader.readAttempt = sc.attempt;
        CLoaderFile reader;
        // The reader works through this pointer, so the loader is declared first and outlives it.
        reader.SetExtender(&loader);
        NLibrary::CRamStream stream(static_cast<const void*>(file.bytes.data()), file.bytes.size());
        CPropertyContainer target;
        ASSERT_TRUE(reader.LoadBinary(stream, target));
        EXPECT_EQ(loader.blockBytesRead, std::vector<size_t>{sc.expectedRead});
        EXPECT_TRUE(target.Contains(Key("after"))); // the stream stayed aligned
        EXPECT_EQ(target.CountChildren(), 0u);      // taken and destroyed
        // Two objects, then the end of the record with the root.
        EXPECT_EQ(loader.ended, (std::vector<int32_t>{100, 101, -1}));
    }
}

TEST_F(PropertyFileBinary, ExtenderThatKeepsObjectsLeavesThemInTheTree)
{
    CPropertyBytes file;
    file.U8(1).Section(3, 1).U8(3);
    CPropertyTestLoader loader;
    loader.takes = false;
    CLoaderFile reader;
    reader.SetExtender(&loader);
    NLibrary::CRamStream stream(static_cast<const void*>(file.bytes.data()), file.bytes.size());
    CPropertyContainer target;
    ASSERT_TRUE(reader.LoadBinary(stream, target));
    // With takes off, the three objects stay as children; the fourth end recorded is the root's.
    EXPECT_EQ(target.CountChildren(), 3u);
    EXPECT_EQ(loader.ended.size(), 4u);
}

TEST_F(PropertyFileBinary, StoppedLoadGoesOnFromWhereItStopped)
{
    CPropertyBytes file;
    file.U8(1).Section(3, 1).U8(3);
    file.U8(1).Section(2, 1).Name("second").IntValue(2);
    CPropertyTestLoader loader;
    loader.stopAfter = 1;
    CLoaderFile reader;
    reader.SetExtender(&loader);
    NLibrary::CRamStream stream(static_cast<const void*>(file.bytes.data()), file.bytes.size());
    CPropertyContainer target;
    ASSERT_TRUE(reader.LoadBinary(stream, target));
    EXPECT_EQ(loader.ended, std::vector<int32_t>{100});
    // Objects 101 and 102 exist but have not been ended yet; they wait for the next call.
    EXPECT_EQ(reader.GetLoadedObjectCount(), 2u);
    EXPECT_FALSE(target.Contains(Key("second")));

    // ended already has one entry, so the old limit would stop the next call too. The same reader
    // and stream must be passed again: the reader holds the waiting objects, and the stream still
    // has the second record ahead.
    loader.stopAfter = 0;
    ASSERT_TRUE(reader.LoadBinary(stream, target));
    EXPECT_EQ(loader.ended,
              (std::vector<int32_t>{100, 101, 102, -1})); // the stopped record's end was cut off
    EXPECT_TRUE(target.Contains(Key("second")));
}

TEST(StreamWrite, WriteStringIsALengthAndTheBytes)
{
    CPropertyTestSink sink;
    // Four bytes of length and three of text; no terminator is written.
    EXPECT_EQ(NLibrary::WriteString(sink, "abc"), 7u);
    EXPECT_EQ(NLibrary::WriteInt32(sink, int32_t{-2}), 4u);
    // No fixture restores the flag here, so it is set around a single call. Only the last four
    // bytes come out big-endian; the -2 before them is fe ff ff ff.
    NLibrary::g_writeBigEndian = true;
    NLibrary::WriteInt32(sink, uint32_t{0x01020304});
    NLibrary::g_writeBigEndian = false;
    const std::vector<uint8_t> expected = {3, 0, 0, 0, 'a', 'b', 'c', 0xfe, 0xff, 0xff, 0xff, 1, 2, 3, 4};
    EXPECT_EQ(sink.bytes, expected);

    NLibrary::CRamStream stream(static_cast<const void*>(sink.bytes.data()), sink.bytes.size());
    std::string text;
    EXPECT_TRUE(CPlainFile::ReadLengthString(stream, text));
    EXPECT_EQ(text, "abc");
}
