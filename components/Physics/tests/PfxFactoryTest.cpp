/*
 * Tests how the factory of a CPhysicsSystem turns pfx bytes into instances and hands out clones of
 * what it has registered. Create looks a file name up under its key and reads the stream when
 * nothing is registered there; CreateWithHash is given the key alone and needs an existing entry.
 * CPfxInstance wrappers hold the clones, and an entry lasts while some clone of it does, so the
 * tests keep an earlier wrapper alive while they look its entry up again. The counting stream
 * shows which requests read a file.
 */
#include "Physics/PfxFactory.h"

#include "Base/Stream.h"
#include "PfxFileFixtures.h"
#include "Physics/PfxInstanceResource.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "TestSupport/Diagnostics.h"
#include "platform/Physics/PhysicsObjects.h"

#include <gtest/gtest.h>

using NPfxFixtures::CrateFile;

namespace NPfxFactoryTest
{
// A stream over a file that counts how often it was read.
class CCountingStream final : public NLibrary::CStream
{
public:
    // m_ram is built over m_bytes.data(), so m_bytes must be declared first: members are
    // initialised in declaration order, whatever the order of this list.
    explicit CCountingStream(std::vector<uint8_t> bytes)
        : m_bytes(std::move(bytes)), m_ram(m_bytes.data(), m_bytes.size())
    {
    }
    int Read(void* buffer, size_t elementSize, size_t count, size_t* bytesOut) override
    {
        // Counted before forwarding, so a read that fails or finds no data left counts too; seeks
        // and skips don't.
        ++m_reads;
        return m_ram.Read(buffer, elementSize, count, bytesOut);
    }
    int Write(const void*, size_t, size_t, size_t*) override { return 1; }
    void Flush() override {}
    int64_t Tell() override { return m_ram.Tell(); }
    void Seek(int64_t position) override { m_ram.Seek(position); }
    void Skip(int64_t offset) override { m_ram.Skip(offset); }
    void SeekFromEnd(int64_t offset) override { m_ram.SeekFromEnd(offset); }
    bool IsOpen() const override { return m_ram.IsOpen(); }
    bool IsEof() override { return m_ram.IsEof(); }
    int GetReads() const { return m_reads; }
    void Rewind() { m_ram.Seek(0); }

private:
    std::vector<uint8_t> m_bytes;
    NLibrary::CRamStream m_ram;
    int m_reads = 0;
};

// The translation goes in the fourth row, the cells PositionOf reads back; the other cells stay as
// the default constructor left them.
CMatrix4f At(float x, float y, float z)
{
    CMatrix4f m;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// GetInstance() is dereferenced unchecked, so the wrapper must not be empty.
CVector3f PositionOf(const CPfxInstance& wrapper)
{
    CMatrix4f m;
    wrapper.GetInstance()->GetTransform(m, false);
    return CVector3f(m.m[3][0], m.m[3][1], m.m[3][2]);
}

class PfxFactoryTest : public ::testing::Test
{
protected:
    // The body runs after the members are built, so the system is complete when it becomes the
    // shared instance. GoogleTest makes a new fixture for each test, so no entries carry over.
    PfxFactoryTest() { CPhysicsSystem::SetInstance(&m_system); }

    CPhysicsSystem m_system;
    // Must stay below m_system, from which it is initialised.
    CPfxFactory& m_factory = m_system.GetFactory();
};

TEST_F(PfxFactoryTest, NameKeyIgnoresFolderAndCase)
{
    std::string stored;
    // Both separators are mixed here: what follows the last of either is kept and lower-cased, so
    // same-named files in different folders share a key.
    const uint32_t key = CPfxFactory::MakeNameKey("Models\\Props/CRATE.Pfx", &stored);
    EXPECT_EQ(stored, "crate.pfx");
    EXPECT_EQ(key, CPfxFactory::MakeNameKey("crate.pfx"));
    EXPECT_EQ(key, CPfxFactory::MakeNameKey("a/b\\c/Crate.PFX"));
    EXPECT_NE(key, CPfxFactory::MakeNameKey("crate2.pfx"));

    CCountingStream stream(CrateFile());
    CPfxInstance first;
    ASSERT_TRUE(m_factory.Create("Props\\Crate.pfx", first, CMatrix4f(), &stream));
    EXPECT_TRUE(m_factory.IsRegistered("other/folder/CRATE.PFX"));
    CPfxInstance second;
    // No stream is passed, so success means the key found the entry that first keeps alive.
    EXPECT_TRUE(m_factory.CreateWithHash(key, second, CMatrix4f()));
}

TEST_F(PfxFactoryTest, SecondCreateClonesWithoutReadingItsStream)
{
    CCountingStream stream(CrateFile());
    CPfxInstance first, second;
    ASSERT_TRUE(m_factory.Create("crate.pfx", first, At(1, 2, 3), &stream));
    const int reads = stream.GetReads();
    EXPECT_GT(reads, 0);
    // Holds a valid file, so a zero read count shows that the clone was made without it, not that
    // reading it failed.
    CCountingStream unread(CrateFile());
    ASSERT_TRUE(m_factory.Create("crate.pfx", second, At(4, 5, 6), &unread));
    EXPECT_EQ(unread.GetReads(), 0);
    // Two instances over one prototype: the second request adds no entry of its own.
    EXPECT_NE(first.GetInstance(), second.GetInstance());
    EXPECT_EQ(first.GetPrototype(), second.GetPrototype());
    EXPECT_EQ(m_factory.GetEntryCount(), 1u);
    // Clones are on layer 18 and keep the recorded marker.
    EXPECT_EQ(second.GetRigidBody()->GetFilterWord(), 18u);
    EXPECT_TRUE(second.GetInstance()->HasMarkerProperty());
    EXPECT_EQ(second.GetShape()->GetUserWord(), 7u);
}

TEST_F(PfxFactoryTest, CreateSubtractsTheOriginButCreateWithHashDoesNot)
{
    m_system.ShiftWorldOrigin(CVector3f(100.0f, 0.0f, -50.0f));
    CCountingStream stream(CrateFile());
    CPfxInstance placed, hashed;
    ASSERT_TRUE(m_factory.Create("crate.pfx", placed, At(110.0f, 1.0f, -40.0f), &stream));
    // The origin is read back, not assumed to equal the shift. With an origin of (100, 0, -50) the
    // placed crate would stand at x = 110 - 100 = 10 and z = -40 + 50 = 10, while the hashed one
    // keeps x = 110.
    const CVector3f origin = m_system.GetOrigin();
    // With a zero origin both calls would give the same position and the test would show nothing.
    ASSERT_NE(origin.x, 0.0f);
    const CVector3f p = PositionOf(placed);
    EXPECT_FLOAT_EQ(p.x, 110.0f - origin.x);
    EXPECT_FLOAT_EQ(p.z, -40.0f - origin.z);
    ASSERT_TRUE(
        m_factory.CreateWithHash(CPfxFactory::MakeNameKey("crate.pfx"), hashed, At(110.0f, 1.0f, -40.0f)));
    EXPECT_FLOAT_EQ(PositionOf(hashed).x, 110.0f);
}

TEST_F(PfxFactoryTest, EntryExpiresWithItsLastCloneAndGoesAtTheNextUpdate)
{
    CCountingStream stream(CrateFile());
    const uint32_t key = CPfxFactory::MakeNameKey("crate.pfx");
    {
        CPfxInstance wrapper;
        ASSERT_TRUE(m_factory.Create("crate.pfx", wrapper, CMatrix4f(), &stream));
        // Copying a wrapper shares its instance instead of cloning it, so the clone lives until
        // both are gone at the end of this block.
        CPfxInstance copy = wrapper;
        EXPECT_EQ(copy.GetInstance(), wrapper.GetInstance());
    }
    // Losing the last clone doesn't remove the entry by itself; the count drops after the update.
    EXPECT_EQ(m_factory.GetEntryCount(), 1u);
    m_system.Update(1.0f / 60.0f);
    m_system.WaitForStep();
    EXPECT_EQ(m_factory.GetEntryCount(), 0u);
    CPfxInstance none;
    EXPECT_FALSE(m_factory.CreateWithHash(key, none, CMatrix4f()));
    EXPECT_TRUE(none.IsEmpty());
    // The next request reads the file again.
    CCountingStream again(CrateFile());
    EXPECT_TRUE(m_factory.Create("crate.pfx", none, CMatrix4f(), &again));
    EXPECT_GT(again.GetReads(), 0);
}

TEST_F(PfxFactoryTest, FailuresReportAndLeaveTheWrapperAlone)
{
    NTest::CDiagnostics diagnostics;
    // One wrapper serves all three attempts, so a failure that filled it would show at the end.
    CPfxInstance wrapper;
    EXPECT_FALSE(m_factory.Create("", wrapper, CMatrix4f(), nullptr));
    EXPECT_FALSE(m_factory.Create("Props\\Missing.pfx", wrapper, CMatrix4f(), nullptr));
    std::vector<uint8_t> damaged = CrateFile();
    damaged.resize(damaged.size() - 3);
    CCountingStream stream(damaged);
    EXPECT_FALSE(m_factory.Create("Props\\Damaged.pfx", wrapper, CMatrix4f(), &stream));
    EXPECT_TRUE(wrapper.IsEmpty());
    // The message quotes the path as passed, with its folder and capitals, not the lower-cased
    // name behind the key.
    EXPECT_TRUE(diagnostics.Saw(
        "Error: Failed to create CPfxInstance. The file 'Props\\Damaged.pfx' wasn't a valid PFX file.\n"));
    EXPECT_TRUE(diagnostics.Saw("'Props\\Missing.pfx' wasn't a valid PFX file"));
    EXPECT_EQ(m_factory.GetEntryCount(), 0u);
}

TEST_F(PfxFactoryTest, RegisterPfxPutsTheNewestInFrontOfTheSameKey)
{
    NTest::CDiagnostics diagnostics;
    EXPECT_TRUE(m_factory.RegisterPfx("x.pfx", nullptr).IsEmpty());
    EXPECT_TRUE(diagnostics.Saw("WARNING: CPfxFactory::RegisterPfx Can't register pfx instance x.pfx.\n"));

    // The two masses tell the prototypes apart once both stand under one key.
    const std::vector<uint8_t> light = CrateFile(4, 5.0f), heavy = CrateFile(4, 50.0f);
    NLibrary::CRamStream lightStream(static_cast<const void*>(light.data()), light.size());
    NLibrary::CRamStream heavyStream(static_cast<const void*>(heavy.data()), heavy.size());
    // a and b stay in scope through the lookup, so both entries are still in use when it runs.
    CPfxInstance a = m_factory.RegisterPfx("box.pfx", CPfxBuilder::Load(&lightStream, nullptr));
    CPfxInstance b = m_factory.RegisterPfx("BOX.pfx", CPfxBuilder::Load(&heavyStream, nullptr));
    ASSERT_FALSE(a.IsEmpty());
    ASSERT_FALSE(b.IsEmpty());
    // A repeated key adds an entry instead of replacing the old one; the lookup below gives mass
    // 50, so the later entry is found first.
    EXPECT_EQ(m_factory.GetEntryCount(), 2u);
    CPfxInstance c;
    ASSERT_TRUE(m_factory.CreateWithHash(CPfxFactory::MakeNameKey("box.pfx"), c, CMatrix4f()));
    EXPECT_FLOAT_EQ(c.GetInstance()->GetMass(), 50.0f);
}

TEST_F(PfxFactoryTest, ResourcesComeFromTheBytesOrTheLivePrototype)
{
    const std::vector<uint8_t> file = CrateFile();
    std::shared_ptr<IResource> first =
        CPfxInstance::CreateResource("Props/crate.pfx", file.data(), static_cast<uint32_t>(file.size()));
    auto* wrapper = dynamic_cast<CPfxInstance*>(first.get());
    ASSERT_NE(wrapper, nullptr);
    ASSERT_FALSE(wrapper->IsEmpty());
    EXPECT_EQ(wrapper->GetInstance()->GetDataSize(), file.size());
    // Registered now: a second resource is a clone of the same prototype.
    std::shared_ptr<IResource> second =
        CPfxInstance::CreateResource("crate.pfx", file.data(), static_cast<uint32_t>(file.size()));
    auto* clone = dynamic_cast<CPfxInstance*>(second.get());
    ASSERT_FALSE(clone->IsEmpty());
    EXPECT_EQ(clone->GetPrototype(), wrapper->GetPrototype());
    EXPECT_EQ(clone->GetInstance()->GetDataSize(), file.size());

    NTest::CDiagnostics diagnostics;
    // Elements past the listed ones are zero, which fills the array to its 80 bytes.
    const uint8_t junk[80] = {'P', 'F', 'X', 0, 4, 0, 0, 0, 1, 0, 0, 0, 3};
    std::shared_ptr<IResource> damaged = CPfxInstance::CreateResource("junk.pfx", junk, sizeof(junk));
    // Bad bytes still give a resource object, so callers must test IsEmpty() and not just the
    // pointer.
    ASSERT_TRUE(damaged);
    EXPECT_TRUE(dynamic_cast<CPfxInstance*>(damaged.get())->IsEmpty());
    EXPECT_TRUE(diagnostics.Saw("Can't register pfx instance junk.pfx"));
}

TEST_F(PfxFactoryTest, WrapperForwardersDoNothingWhenEmptyAndReachTheBody)
{
    CPfxInstance empty;
    CAABB box;
    EXPECT_FALSE(empty.GetLocalAabb(box));
    EXPECT_EQ(empty.GetShape(), nullptr);
    EXPECT_EQ(empty.GetRigidBody(), nullptr);
    // A filled wrapper also reports 0 after SetMotionType(0) below, so this value can't be used to
    // detect an empty one.
    EXPECT_EQ(empty.GetMotionType(), 0);
    // These calls return nothing to compare; the test asks that they can be made without a body.
    empty.SetMass(3.0f, 1);
    empty.ApplyLinearImpulse(CVector3f(1, 0, 0));

    CCountingStream stream(CrateFile());
    CPfxInstance crate;
    ASSERT_TRUE(m_factory.Create("crate.pfx", crate, CMatrix4f(), &stream));
    EXPECT_EQ(crate.GetMotionType(), 1);
    crate.SetMass(40.0f, 1);
    EXPECT_FLOAT_EQ(crate.GetInstance()->GetMass(), 40.0f);
    // SetMotionType returns the type it replaced: 1 here, after which the getter gives 0.
    EXPECT_EQ(crate.SetMotionType(0), 1);
    EXPECT_EQ(crate.GetMotionType(), 0);
}
} // namespace NPfxFactoryTest
