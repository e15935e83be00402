// What a vegetation type takes from its model when the zone's archive
// arrives: the trunk measured from the finest level's vertices, and the
// impostor card its foliage fades into.
#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Graphics/Model.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelManager.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockFoliage.h"
#include "Graphics/RenderBlockKinds.h"
#include "Physics/PfxFactory.h"
#include "Physics/PfxMoppComposer.h"
#include "Physics/PhysicsSystem.h"
#include "System/Landscape/TreeImpostor.h"
#include "System/Landscape/VegetationSet.h"
#include "TestSupport/Diagnostics.h"
#include "TreeWriter.h"
#include "platform/Physics/PhysicsObjects.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace NVegetationTrunkTest
{
uint32_t K(const char* name) { return CPropertyContainer::MakeKey(name); }

// A tree: a trunk of the radius up to 3 m under a crown of leaf cards that
// spans crown metres between 2 and 6 m.
std::vector<uint8_t> TreeModel(float trunkRadius, float crown)
{
    NModelTool::SModelHeader header;
    const float low[3] = {-0.5f * crown, 0.0f, -0.5f * crown};
    const float high[3] = {0.5f * crown, 6.0f, 0.5f * crown};
    for (int axis = 0; axis < 3; ++axis)
    {
        header.boundsMin[axis] = low[axis];
        header.boundsMax[axis] = high[axis];
    }
    std::vector<NModelTool::SBlockRecord> blocks;
    if (trunkRadius > 0.0f)
        blocks.push_back(
            {MakeKeyFromString(std::string("VegetationBark")),
             NModelTool::WriteBarkBody(0x4, NModelTool::MakeBarkPrism(8, trunkRadius, 0.0f, 3.0f, false))});
    blocks.push_back({MakeKeyFromString(std::string("VegetationFoliage")),
                      NModelTool::WriteFoliageBody({}, NModelTool::MakeFoliageCards(3, crown, 2.0f, 6.0f))});
    return NModelTool::WriteModelFile(header, blocks);
}

// The model system, the kinds, and a physics system that knows every type's
// collision file.
class VegetationTrunkTest : public testing::Test
{
protected:
    VegetationTrunkTest()
    {
        NGraphicsEngine::CRenderBlockFactory::SetInstance(&m_factory);
        NGraphicsEngine::RegisterBuiltInRenderBlockTypes(m_factory);
        NModelSystem::CModelManager::SetInstance(&m_models);
        CPhysicsSystem::SetInstance(&m_physics);
    }
    ~VegetationTrunkTest() override
    {
        GetTopImpostorTable().entries.clear();
        CPhysicsSystem::SetInstance(nullptr);
        NModelSystem::CModelManager::SetInstance(nullptr);
        NGraphicsEngine::CRenderBlockFactory::SetInstance(nullptr);
    }

    // One type of the kind and card, its model read from the bytes under its
    // name and its collision file known.
    void AddType(CPropertyContainer& list, const char* name, int32_t kind, int32_t billboard,
                 const std::vector<uint8_t>& model)
    {
        const std::string file = std::string("Models\\Trunk\\") + name + ".rbm";
        CPropertyContainer& entry = list.CreateChild(K(name));
        entry.SetString(K("name"), name);
        entry.SetString(K("lodfile"), file.c_str());
        entry.SetInt(K("vegetation_type"), kind);
        entry.SetInt(K("billboard"), billboard);
        entry.SetInt(K("has_collision"), 1);
        entry.SetFloat(K("safe_radius"), 2.5f);
        m_held.push_back(m_models.GetModel(file, model.data(), uint32_t(model.size()), 0));
        ASSERT_NE(m_held.back(), nullptr) << name;
        m_collision.push_back(m_physics.GetFactory().RegisterPfx(
            std::string("Models\\Trunk\\") + name + "_COL.pfx",
            MakePfxFixedInstance(NPlatform::CPhysicsShape::CreateBox({0.2f, 1.0f, 0.2f}), CMatrix4f())));
    }

    const SVegetationType& Type(const CVegetationSet& set, const char* name) const
    {
        return set.GetTypes()[size_t(set.FindTypeIndex(name))];
    }

    // The crossfade every foliage block of the type's model was given.
    static const NGraphicsEngine::CRenderBlockFoliage* Foliage(const SVegetationType& type)
    {
        NGraphicsEngine::IRenderBlock* const* blocks = nullptr;
        const int count = type.model->model->GetRenderBlocks(0, blocks);
        for (int i = 0; i < count; ++i)
            if (blocks[i]->GetType() == NGraphicsEngine::GetFoliageRenderBlockType())
                return static_cast<const NGraphicsEngine::CRenderBlockFoliage*>(blocks[i]);
        return nullptr;
    }

    NTest::CDiagnostics m_diagnostics;
    NGraphicsEngine::CRenderBlockFactory m_factory;
    NModelSystem::CModelManager m_models;
    CPhysicsSystem m_physics;
    std::vector<std::shared_ptr<NModelSystem::CModel>> m_held;
    std::vector<CPfxInstance> m_collision;
};
} // namespace NVegetationTrunkTest
using namespace NVegetationTrunkTest;

// A tree's trunk is its finest level below 1.3 m, not the crown: a 0.3 m
// trunk under a 6 m crown stands 0.15 m wide. Other kinds take the model's
// box; a tree without anything below 1.3 m keeps the defaults and says so.
TEST_F(VegetationTrunkTest, ATreesTrunkIsItsVerticesBelowOnePointThreeMetres)
{
    CPropertyContainer types;
    CPropertyContainer& list = types.CreateChild(K("vegetation_types"));
    AddType(list, "tree", 3, -1, TreeModel(0.15f, 6.0f));
    AddType(list, "crown_only", 3, -1, TreeModel(0.0f, 6.0f));
    AddType(list, "shrub", 2, -1, TreeModel(0.15f, 6.0f));
    AddType(list, "huge", 2, -1, TreeModel(0.15f, 24.0f));
    CVegetationSet set;
    set.ReadVegetationTypes(types);
    set.CreateCollision();

    const SVegetationType& tree = Type(set, "tree");
    EXPECT_NEAR(tree.trunkRadius, 0.15f, 1e-4f);
    EXPECT_LT(tree.trunkBoxMax[1], 1.3f);
    EXPECT_NEAR(tree.trunkCentreOffset[0], 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(Type(set, "shrub").trunkRadius, 3.0f) << "the model's box";
    EXPECT_FLOAT_EQ(Type(set, "huge").trunkRadius, 2.5f) << "wider than 10 m: the safe radius";

    const SVegetationType& crownOnly = Type(set, "crown_only");
    EXPECT_FLOAT_EQ(crownOnly.trunkRadius, 1.0f);
    EXPECT_FLOAT_EQ(crownOnly.trunkCentreOffset[1], 1.0f);
    EXPECT_GT(crownOnly.trunkBoxMin[0], crownOnly.trunkBoxMax[0]);
    EXPECT_EQ(
        m_diagnostics.CountContaining("\"crown_only\" (Models\\Trunk\\crown_only.rbm) has no vertex below"),
        1u);
}

// The foliage fades into the box of its top impostor card: entry 2's centre
// and half its size for billboard 2; an index past the table is the empty
// card, hence 1 x 1; without a card the model's own box.
TEST_F(VegetationTrunkTest, TheFoliageCrossfadesOverItsImpostorCard)
{
    SImpostorTable& cards = GetTopImpostorTable();
    cards.entries.resize(3);
    cards.entries[2].size[0] = 5.0f;
    cards.entries[2].size[1] = 7.0f;
    cards.entries[2].offset[0] = 0.25f;
    cards.entries[2].offset[1] = 3.5f;
    cards.entries[2].offset[2] = -0.5f;
    CPropertyContainer types;
    CPropertyContainer& list = types.CreateChild(K("vegetation_types"));
    AddType(list, "carded", 3, 2, TreeModel(0.15f, 6.0f));
    AddType(list, "past", 3, 9, TreeModel(0.15f, 6.0f));
    AddType(list, "plain", 3, -1, TreeModel(0.15f, 6.0f));
    CVegetationSet set;
    set.ReadVegetationTypes(types);
    set.CreateCollision();

    struct SCase
    {
        const char* name;
        float centre[3];
        float half[2];
    };
    const SCase cases[] = {
        {"carded", {0.25f, 3.5f, -0.5f}, {2.5f, 3.5f}},
        {"past", {0.0f, 0.0f, 0.0f}, {0.5f, 0.5f}},
        {"plain", {0.0f, 3.0f, 0.0f}, {3.0f, 3.0f}},
    };
    for (const SCase& c : cases)
    {
        const NGraphicsEngine::CRenderBlockFoliage* foliage = Foliage(Type(set, c.name));
        ASSERT_NE(foliage, nullptr) << c.name;
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_FLOAT_EQ(foliage->crossfadeCentre[axis], c.centre[axis]) << c.name << " axis " << axis;
        EXPECT_FLOAT_EQ(foliage->crossfadeHalfSize[0], c.half[0]) << c.name;
        EXPECT_FLOAT_EQ(foliage->crossfadeHalfSize[1], c.half[1]) << c.name;
    }
}
