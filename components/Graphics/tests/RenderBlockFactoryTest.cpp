/*
 * Checks how the render block factory registers types, finds them by the hash of their name and
 * creates blocks from them. Each test starts with a freshly initialised factory that already holds
 * the built-in kinds. Tests of ownership add a small named type whose destructor reports through a
 * flag, which shows when the factory has deleted it. A type's index is tied to its lifetime: it is
 * taken on construction and can be reused after destruction.
 */
#include "Graphics/RenderBlockFactory.h"
#include "Base/Key.h"
#include "Graphics/RenderBlockKinds.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace NGraphicsEngine;

namespace
{
class CNamedType : public CRenderBlockType
{
public:
    // The flag is optional, and the caller must keep it alive longer than the type, since the
    // destructor writes to it.
    explicit CNamedType(const char* name, bool* destroyed = nullptr)
        : CRenderBlockType(name), m_destroyed(destroyed)
    {
    }
    ~CNamedType() override
    {
        if (m_destroyed)
            *m_destroyed = true;
    }
    using CRenderBlockType::CreateRenderBlock;
    // The using-declaration above keeps the base's other overloads callable; this override alone
    // would hide them.
    IRenderBlock* CreateRenderBlock() override { return nullptr; }
    void Bind(SPassContext&) override {}

private:
    bool* m_destroyed;
};
} // namespace

// Outside the anonymous namespace: the tests derive from it.
struct FactoryTest : ::testing::Test
{
    void SetUp() override { ASSERT_TRUE(factory.InitializeSystem(nullptr)); }
    // Declared before the factory, so it is destroyed after it.
    NTest::CDiagnostics diagnostics;
    CRenderBlockFactory factory;
};

TEST_F(FactoryTest, BuiltInKindsAreListedInAscendingHashOrderWithTheTableHashes)
{
    // The old entry must be gone afterwards: the list is replaced, not appended to, or the count
    // would be 26.
    std::vector<std::string> names{"stale"};
    factory.GetTypeNames(names);
    ASSERT_EQ(names.size(), 25u);
    EXPECT_EQ(std::find(names.begin(), names.end(), "Creatures"), names.end()) << "the creature manager registers it";
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return MakeKeyFromString(a) < MakeKeyFromString(b);
    }));
    auto at = [&](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    // These pairs pin the order by known hashes: 0x06B1F602 comes before 0x08663465, and
    // 0xE8652333 before 0xEB96E782, although the names sort differently.
    EXPECT_LT(at("DeformableWindow"), at("2DTex2"));
    EXPECT_LT(at("WaterSurface"), at("Triangle"));

    // Literal values catch a change in the hash function itself, which the sort check above would
    // miss because it computes both sides with that function.
    const std::pair<const char*, uint32_t> hashes[] = {
        {"BillboardFoliage", 0xAD529E70},
        {"General", 0xA7583B2B},
        {"Facade", 0xCE39D7BF},
        {"SkinnedGeneral", 0x5E657F20},
        {"CarPaint", 0xCD931E75},
        {"CarPaintSimple", 0x81938490},
        {"Window", 0x5B2003F6},
        {"DeformableWindow", 0x06B1F602},
        {"VegetationBark", 0xB1F9133D},
        {"VegetationFoliage", 0xD79884C6},
        {"Halo", 0x65D9B5B2},
        {"Road", 0x46905A2B},
        {"WaterSurface", 0xE8652333},
        {"Text", 0xC90669F0},
        {"2DTex1", 0x45DBC85F},
        {"2DTex2", 0x08663465},
        {"Font", 0x7E8F98CE},
        {"Line", 0xC07B6866},
        {"Triangle", 0xEB96E782},
        {"Open", 0x5B13AA49},
        {"DecalSkinned", 0x8A42C0C1},
        {"DecalSimple", 0x2BAFDD6C},
        {"Merged", 0x9185A4C3},
        {"Box", 0x416C4035},
    };
    for (const auto& [name, hash] : hashes)
    {
        IRenderBlockType* type = factory.FindType(hash);
        ASSERT_NE(type, nullptr) << name;
        EXPECT_STREQ(type->GetName(), name);
        EXPECT_EQ(type->GetNameHash(), hash);
    }
    // Types take consecutive indexes in table order.
    const int first = GetBuiltInRenderBlockType(E_RB_BILLBOARD_FOLIAGE)->GetIndex();
    // Twenty-five kinds in a row put the last one 24 after the first. The start is read rather
    // than assumed, so it need not be 0.
    EXPECT_EQ(GetBuiltInRenderBlockType(E_RB_BOX)->GetIndex(), first + 24);
}

TEST_F(FactoryTest, KindsAnswerTheirTableValues)
{
    struct SCase
    {
        EBuiltInRenderBlockKind kind;
        bool opaque;
        uint32_t membership;
        uint32_t flags;
    };
    // Opacity and membership are separate values: the box is opaque but has membership 2, like the
    // windows and the water.
    const SCase cases[] = {
        {E_RB_GENERAL, true, 3, 0},        {E_RB_SKINNED_GENERAL, true, 3, 0x20},
        {E_RB_CAR_PAINT, true, 3, 0x0A},   {E_RB_CAR_PAINT_SIMPLE, true, 3, 0x04},
        {E_RB_WINDOW, false, 2, 0},        {E_RB_DEFORMABLE_WINDOW, false, 2, 0x08},
        {E_RB_WATER_SURFACE, false, 2, 0}, {E_RB_BOX, true, 2, 0},
    };
    for (const SCase& c : cases)
    {
        IRenderBlockType* type = GetBuiltInRenderBlockType(c.kind);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->IsOpaque(), c.opaque) << type->GetName();
        EXPECT_EQ(type->GetPassMembership(), c.membership) << type->GetName();
        EXPECT_EQ(type->GetFlags(), c.flags) << type->GetName();
        EXPECT_EQ(type->GetSortKey(), 1024u);
        // The caller owns a created block, so it is held in a smart pointer.
        std::unique_ptr<IRenderBlock> block(type->CreateRenderBlock("ignored"));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->GetType(), type);
        EXPECT_EQ(block->IsOpaque(), c.opaque);
    }
}

TEST_F(FactoryTest, DuplicateRegistrationKeepsTheFirstAndFreesTheNewcomersIndex)
{
    IRenderBlockType* first = factory.FindType(MakeKeyFromString("General"));
    bool destroyed = false;
    auto twin = std::make_unique<CNamedType>("General", &destroyed);
    // Read before the move, because the twin no longer exists once registration has been refused.
    const int twinIndex = twin->GetIndex();
    ASSERT_GE(twinIndex, 0);
    // The factory takes ownership even when it refuses, so the newcomer is destroyed and its index
    // becomes free for the next type.
    EXPECT_FALSE(factory.RegisterType(std::move(twin)));
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(diagnostics.Count("CRenderBlockFactory: General tried to register itself again\n"), 1u);
    EXPECT_EQ(factory.FindType(MakeKeyFromString("General")), first);
    CNamedType next("Next");
    EXPECT_EQ(next.GetIndex(), twinIndex);
}

TEST_F(FactoryTest, UnknownHashesGiveNullAndNamesMatchHashes)
{
    std::vector<std::string> names;
    factory.GetTypeNames(names);
    const uint32_t lowest = MakeKeyFromString(names.front());
    const uint32_t highest = MakeKeyFromString(names.back());
    // The names come in hash order, so front and back hold the extremes. The probes fall just
    // below the lowest hash, just above it and just past the highest, where an ordered search is
    // most easily off by one.
    for (uint32_t hash : {lowest - 1, lowest + 1, highest + 1})
        EXPECT_EQ(factory.CreateRenderBlock(hash), nullptr) << std::hex << hash;
    EXPECT_EQ(factory.CreateRenderBlockByName("NoSuchKind", ""), nullptr);

    std::unique_ptr<IRenderBlock> byName(factory.CreateRenderBlockByName("General"));
    std::unique_ptr<IRenderBlock> byHash(factory.CreateRenderBlock(0xA7583B2B, ""));
    ASSERT_NE(byName, nullptr);
    ASSERT_NE(byHash, nullptr);
    EXPECT_EQ(byName->GetType(), byHash->GetType());
}

TEST_F(FactoryTest, UnregisteringDeletesTheTypeAndIgnoresStrangers)
{
    bool destroyed = false;
    auto owned = std::make_unique<CNamedType>("TestKind", &destroyed);
    // The plain pointer is kept for the comparison and the removal, as the smart pointer is empty
    // after the move.
    IRenderBlockType* type = owned.get();
    ASSERT_TRUE(factory.RegisterType(std::move(owned)));
    // Same name and therefore same hash, but another object: removal must go by the address, or
    // the registered type would be deleted here.
    CNamedType stranger("TestKind");
    factory.UnregisterType(&stranger);
    factory.UnregisterType(nullptr);
    EXPECT_EQ(factory.FindType(MakeKeyFromString("TestKind")), type);
    factory.UnregisterType(type);
    // The pointer is dangling from here on, so the remaining checks use the flag and the hash.
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(factory.FindType(MakeKeyFromString("TestKind")), nullptr);
}
