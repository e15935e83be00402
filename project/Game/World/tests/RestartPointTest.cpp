/*
 * Checks that a restart point built by the factory carries its enabled flag through a save
 * container. One point is built enabled and saved; a second, with the same ids but built disabled,
 * then loads from that container. Its final flag can therefore have come from the saved record
 * alone.
 */
#include "Base/PropertyContainer.h"
#include "Game/World/GameObjectFactory.h"
#include "Game/World/RestartPoint.h"
#include "GameSystem/Saves/SaveContainer.h"

#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
uint32_t PointKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// A restart point made by the factory from its placed node.
std::shared_ptr<CRestartPoint> MakePlacedPoint(CGameObjectFactory& factory, bool enabled)
{
    auto point = std::dynamic_pointer_cast<CRestartPoint>(factory.CreateObject("CRestartPoint"));
    // Null covers both a factory that made nothing and one that made another type; the callers
    // assert on it.
    if (!point)
        return nullptr;
    CPropertyContainer node;
    node.SetInt(PointKey("_object_id"), 12);
    node.SetInt(PointKey("_instance_id"), 3);
    node.SetInt(PointKey("save"), 1);
    node.SetInt(PointKey("enabled"), enabled ? 1 : 0);
    CMatrix4f world;
    world.SetTranslation(CVector3f(4.0f, 5.0f, 6.0f));
    node.SetMatrix(PointKey("world"), world);
    point->SetProperties(node);
    return point;
}

// The placed point keeps its flag under its world id: one byte in field 0.
TEST(RestartPointObjectTest, ThePlacedPointSavesAndLoadsItsFlagUnderItsObjectId)
{
    NTest::CDiagnostics diagnostics;
    CGameObjectFactory factory;
    factory.RegisterCreators();
    CSaveContainer container;
    {
        // The scope drops this point before the load, so the two points share nothing but the
        // container and the factory.
        const auto point = MakePlacedPoint(factory, true);
        ASSERT_TRUE(point);
        EXPECT_STREQ(point->GetClassName(), "CRestartPoint");
        EXPECT_TRUE(point->IsKindOf(CRestartPoint::StaticClassId()));
        ASSERT_TRUE(point->GetSaveObjectInfo());
        EXPECT_TRUE(point->GetSaveObjectInfo()->flags & CSaveObjectInfo::kSaveEnabled);
        CMatrix4f world;
        ASSERT_TRUE(point->GetTransform(world));
        EXPECT_FLOAT_EQ(world.GetTranslation().z, 6.0f);
        point->PostLoad();
        EXPECT_TRUE(point->IsEnabled());
        point->SaveState(container);
    }
    // Records are found by object id and instance id, the 12 and 3 written into the node.
    ASSERT_TRUE(container.OpenObject(12, 3));
    bool saved = false;
    ASSERT_TRUE(container.ReadBool(0, saved));
    EXPECT_TRUE(saved);

    const auto loaded = MakePlacedPoint(factory, false);
    ASSERT_TRUE(loaded);
    loaded->PostLoad();
    // Checked before LoadState, so that the later true proves a change.
    EXPECT_FALSE(loaded->IsEnabled());
    loaded->LoadState(container);
    EXPECT_TRUE(loaded->IsEnabled());
}
} // namespace
