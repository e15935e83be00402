/*
 * Feeds byte images of a crate file, whole or with one header word patched, through
 * CPfxBuilder::Load and checks what loads and what the instance then holds. LoadBytes wraps the
 * bytes in a RAM stream and can add an in-place loader over the same bytes, so both routes share
 * the fixtures. The fixture registers its physics system before a test body runs, because Load
 * takes no system argument. Header patches go to the 32-bit words at offset 4 (format), 8 (type)
 * and 12 (version). The later tests use the in-place loader and the builders directly.
 */
#include "Physics/PfxBuilder.h"

#include "Base/Stream.h"
#include "PfxFileFixtures.h"
#include "Physics/PfxInstance.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "TestSupport/Diagnostics.h"
#include "platform/Physics/PhysicsObjects.h"

#include <gtest/gtest.h>

using NPfxFixtures::CrateFile;
using NPfxFixtures::PutLe32;

namespace NPfxBuilderTest
{
// The stream and the loader are locals that point into the caller's bytes, so an instance that
// outlives this call has to hold its own copy of the payload. TwoLoadsKeepSeparateData checks
// that.
std::shared_ptr<IPfxInstance> LoadBytes(const std::vector<uint8_t>& bytes, bool inPlace = false)
{
    NLibrary::CRamStream stream(static_cast<const void*>(bytes.data()), bytes.size(), "test.pfx");
    if (!inPlace)
        return CPfxBuilder::Load(&stream, nullptr);
    CInplacePhysicsLoader loader(bytes.size(), bytes.data());
    return CPfxBuilder::Load(&stream, &loader);
}

class PfxBuilderTest : public ::testing::Test
{
protected:
    // m_system is a member, so it is fully built before this body runs and the registered pointer
    // refers to a live object.
    PfxBuilderTest() { CPhysicsSystem::SetInstance(&m_system); }

    CPhysicsSystem m_system;
};

TEST_F(PfxBuilderTest, CrateLoadsAsARigidBodyWithItsRecordedSettings)
{
    // The same expectations run for the stream route and the in-place route, which must give equal
    // results.
    for (bool inPlace : {false, true})
    {
        std::shared_ptr<IPfxInstance> instance = LoadBytes(CrateFile(), inPlace);
        ASSERT_TRUE(instance) << inPlace;
        auto* body = dynamic_cast<CPfxRigidBody*>(instance.get());
        ASSERT_NE(body, nullptr);
        EXPECT_FLOAT_EQ(body->GetMass(), 20.0f);
        EXPECT_TRUE(body->HasMarkerProperty());
        EXPECT_EQ(body->GetRigidBody()->GetFilterWord(), 0u);
        ASSERT_NE(body->GetShape(), nullptr);
        EXPECT_EQ(body->GetShape()->GetUserWord(), 7u);
        ASSERT_TRUE(body->GetDataCache());
        EXPECT_FALSE(body->GetDataCache()->GetBlocks().empty());
    }
}

TEST_F(PfxBuilderTest, HeaderFieldsDecideWhetherAndHowTheFileLoads)
{
    struct SCase
    {
        const char* what;
        size_t offset;
        uint32_t value;
        bool loads;
    };
    // The version check turns away 0 yet lets 99 through. The value 0x80000000 has the sign bit
    // set, so it is negative when read as a signed 32-bit number.
    const SCase cases[] = {
        {"version 0", 12, 0, false},
        {"version 1", 12, 1, true},
        {"version 99", 12, 99, true},
        {"text format 0", 4, 0, false},
        {"text format 2", 4, 2, false},
        {"text format 7", 4, 7, false},
        {"negative format", 4, 0x80000000u, false},
        {"format 1", 4, 1, true},
        {"format 3", 4, 3, true},
        {"bad magic", 3, 0x00000058u, false},
    };
    for (const SCase& c : cases)
    {
        // The file is built anew for each case, so one patch cannot carry over into the next.
        std::vector<uint8_t> file = CrateFile(4);
        PutLe32(file, c.offset, c.value);
        EXPECT_EQ(LoadBytes(file) != nullptr, c.loads) << c.what;
    }
}

TEST_F(PfxBuilderTest, BigEndianFormatsReadSwapped)
{
    for (uint32_t format : {5u, 6u})
    {
        std::shared_ptr<IPfxInstance> instance = LoadBytes(CrateFile(format, 33.0f));
        ASSERT_TRUE(instance) << format;
        EXPECT_FLOAT_EQ(instance->GetMass(), 33.0f);
        // The same payload under a little-endian code is garbage and refused.
        std::vector<uint8_t> file = CrateFile(format);
        // The format word alone changes here; the payload bytes stay in the order written for
        // format 5 or 6.
        PutLe32(file, 4, 4);
        EXPECT_FALSE(LoadBytes(file)) << format;
    }
}

TEST_F(PfxBuilderTest, UnknownTypesPrintTheDispatcherTextAndLoadNothing)
{
    // Type 1 is left out because it is the rigid body type, the one a crate file loads with.
    for (int32_t type : {0, 2, 3, 7, 42})
    {
        // A fresh capture per type, opened before the load, keeps a message from an earlier round
        // from satisfying the check.
        NTest::CDiagnostics diagnostics;
        std::vector<uint8_t> file = CrateFile();
        PutLe32(file, 8, static_cast<uint32_t>(type));
        EXPECT_FALSE(LoadBytes(file)) << type;
        EXPECT_TRUE(diagnostics.Saw("CPfxBuilder::LoadDispatcher\tUnknown type " + std::to_string(type)))
            << type;
    }
}

TEST_F(PfxBuilderTest, InPlaceLoaderNeedsAPayloadBeyondTheHeader)
{
    // The payload size is the given size less the header: a size equal to the header gives 0, one
    // more byte gives 1. With 0 LoadContent fails, with or without a reader.
    std::vector<uint8_t> file = CrateFile();
    CInplacePhysicsLoader headerOnly(kPfxHeaderSize, file.data());
    EXPECT_EQ(headerOnly.GetPayloadSize(), 0u);
    CInplacePhysicsLoader oneByte(kPfxHeaderSize + 1, file.data());
    EXPECT_EQ(oneByte.GetPayloadSize(), 1u);

    NLibrary::CRamStream stream(static_cast<const void*>(file.data()), file.size());
    CHavokFileReaderStream reader(stream);
    CPfxPackfileReader packfile(4);
    EXPECT_EQ(headerOnly.LoadContent(&reader, &packfile), CPfxBuilder::kResultFailed);
    EXPECT_EQ(headerOnly.LoadContent(nullptr, &packfile), CPfxBuilder::kResultFailed);
    // One byte reaches the reader, which finds no table in it.
    EXPECT_EQ(oneByte.LoadContent(&reader, &packfile), CPfxBuilder::kResultFailed);

    // The same two limits through Load: a file that ends with its header, then one with a single
    // zero byte after it.
    file.resize(kPfxHeaderSize);
    EXPECT_FALSE(LoadBytes(file, true));
    file.push_back(0);
    EXPECT_FALSE(LoadBytes(file, true));
}

TEST_F(PfxBuilderTest, TwoLoadsKeepSeparateData)
{
    const std::vector<uint8_t> file = CrateFile();
    std::shared_ptr<IPfxInstance> first = LoadBytes(file, true);
    std::shared_ptr<IPfxInstance> second = LoadBytes(file, true);
    ASSERT_TRUE(first && second);
    // The lambda returns the block list by value, so its shared pointers are temporaries and do
    // not keep a block alive past the statement.
    const auto blocksOf = [](const std::shared_ptr<IPfxInstance>& i) {
        return i->GetDataCache()->GetBlocks();
    };
    ASSERT_EQ(blocksOf(first).size(), 1u);
    ASSERT_EQ(blocksOf(second).size(), 1u);
    EXPECT_NE(blocksOf(first)[0], blocksOf(second)[0]);
    // A weak pointer watches the block without owning it. It expires with the first instance,
    // which shows that nothing else held the data.
    const std::weak_ptr<const std::vector<uint8_t>> firstBlock = blocksOf(first)[0];
    first.reset();
    EXPECT_TRUE(firstBlock.expired());
    EXPECT_EQ(*blocksOf(second)[0], std::vector<uint8_t>(file.begin() + kPfxHeaderSize, file.end()));
}

TEST_F(PfxBuilderTest, FindObjectReturnsTheFirstVariantOfAClass)
{
    CPfxBuilder builder(nullptr, nullptr, 4);
    SPfxPhysicsDataRecord data;
    builder.GetContents().objects = {{kPfxPhysicsDataClass, data}, {kPfxPhysicsDataClass, data}};
    // A variant holds a name, a class and an index into objects. Both share one class, so the
    // lookup by class must settle on "A" and the lookup by name must reach index 1.
    builder.GetContents().variants = {{"A", kPfxPhysicsDataClass, 0}, {"B", kPfxPhysicsDataClass, 1}};
    ASSERT_NE(builder.FindObject(kPfxPhysicsDataClass), nullptr);
    EXPECT_EQ(builder.FindObject(kPfxPhysicsDataClass)->name, "A");
    EXPECT_EQ(builder.FindNamedObject("B")->object, 1u);
    EXPECT_EQ(builder.FindObject("hkpRigidBody"), nullptr);
    // No writer, no save.
    EXPECT_EQ(builder.SaveToHkStream(4), CPfxBuilder::kResultFailed);
}

TEST_F(PfxBuilderTest, HeadersOfTheBuildersCarryTheirTypes)
{
    uint8_t header[kPfxHeaderSize];
    CPfxRigidBodyBuilder(nullptr, nullptr, 4).InitHeader(header);
    SPfxHeader fields;
    ASSERT_TRUE(ParsePfxHeader(header, sizeof(header), fields));
    EXPECT_EQ(fields.type, 1);
    EXPECT_EQ(fields.version, 3u);
    // The format field is 0 although 4 went to the constructor. ParsePfxHeader accepts that value,
    // while Load refuses a file that carries it.
    EXPECT_EQ(fields.format, 0u);
    CPfxBuilder(nullptr, nullptr, 4).InitHeader(header);
    ASSERT_TRUE(ParsePfxHeader(header, sizeof(header), fields));
    EXPECT_EQ(fields.type, 0);
}
} // namespace NPfxBuilderTest
