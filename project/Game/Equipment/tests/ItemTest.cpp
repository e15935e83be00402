#include "Game/Equipment/Item/Item.h"
#include "Base/PropertyContainer.h"
#include "Game/Character/GameCharacter.h"
#include "Game/Equipment/Item/ItemModel.h"
#include "Game/Equipment/Item/UrineBottle.h"
#include "Game/Equipment/Item/Weapon.h"
#include "Graphics/GraphicsEngine.h"

#include <gtest/gtest.h>

namespace
{
constexpr uint32_t kModelNameKey = 0x99f746f5u;

class CChildProbe final : public CGameObject
{
public:
    void SetEnabled(bool enabled) override
    {
        ++calls;
        last = enabled;
    }
    int calls = 0;
    bool last = false;
};

std::shared_ptr<CItem> PlacedItem(const char* modelName)
{
    CPropertyContainer node;
    node.SetInt(CPropertyContainer::MakeKey("icon"), 7);
    CMatrix4f world;
    world.SetTranslation({1.0f, 10.0f, 3.0f});
    node.SetMatrix(CPropertyContainer::MakeKey("world"), world);
    node.SetString(kModelNameKey, modelName);
    auto item = std::make_shared<CItem>();
    item->SetProperties(node);
    return item;
}
} // namespace

TEST(ItemTest, ModelNameKeyIsTheHashOfTheWord)
{
    EXPECT_EQ(CPropertyContainer::MakeKey("modelname"), kModelNameKey);
}

TEST(ItemTest, WorldPropertiesPlaceTheItemAndAnEmptyModelNameMakesNoModel)
{
    const std::shared_ptr<CItem> item = PlacedItem("Models\\rifle.rbm");
    EXPECT_EQ(item->GetIcon(), 7);
    ASSERT_NE(item->GetItemModel(), nullptr);
    EXPECT_EQ(item->GetItemModel()->GetMetaData()->GetKind(), 16);
    EXPECT_FALSE(item->IsModelVisible());
    EXPECT_FLOAT_EQ(item->GetItemModel()->GetTransform().GetTranslation().y, 10.0f);

    const std::shared_ptr<CItem> bare = PlacedItem("");
    EXPECT_EQ(bare->GetItemModel(), nullptr);
    bare->SetModelVisible(true);
    EXPECT_FALSE(bare->IsModelVisible());
}

TEST(ItemTest, VisibilitySetsAndClearsBitZeroOfBothFlagWords)
{
    const std::shared_ptr<CItem> item = PlacedItem("Models\\rifle.rbm");
    CItemModelInstance& model = *item->GetItemModel();
    model.InstanceFlags() = 0x10u;
    model.ModelDataFlags() = 0x20u;
    item->SetModelVisible(true);
    item->SetModelVisible(true);
    EXPECT_EQ(model.GetInstanceFlags(), 0x11u);
    EXPECT_EQ(model.GetModelDataFlags(), 0x21u);
    item->SetModelVisible(false);
    item->SetModelVisible(false);
    EXPECT_EQ(model.GetInstanceFlags(), 0x10u);
    EXPECT_EQ(model.GetModelDataFlags(), 0x20u);
}

TEST(ItemTest, EnablingALooseItemReachesTheWorldButAHeldOneOnlySetsTheFlag)
{
    auto item = std::make_shared<CItem>();
    item->SetSelfPointer(item);
    auto child = std::make_shared<CChildProbe>();
    CGameObject::AddChild(*item, child);
    item->SetEnabled(true);
    EXPECT_TRUE(item->IsEnabled());
    EXPECT_EQ(child->calls, 1);

    CGameCharacter holder;
    item->AttachToCharacter(&holder);
    EXPECT_EQ(item->GetHolder(), &holder);
    EXPECT_EQ(child->calls, 1);
    item->DetachFromCharacter();
    EXPECT_FALSE(item->IsEnabled());
    EXPECT_EQ(item->GetHolder(), nullptr);
}

TEST(ItemTest, AFallStopsExactlyAtItsRestHeight)
{
    const std::shared_ptr<CItem> item = PlacedItem("Models\\rifle.rbm");
    item->SetEnabled(true);
    item->StartFalling(2.0f);
    item->UpdateFall(0.5f);
    CMatrix4f matrix;
    item->GetTransform(matrix);
    EXPECT_FLOAT_EQ(matrix.GetTranslation().y, 10.0f - 0.5f * 0.5f * 9.81f);
    EXPECT_TRUE(item->IsFalling());
    for (int i = 0; i < 10; ++i)
        item->UpdateFall(0.5f);
    item->GetTransform(matrix);
    EXPECT_FLOAT_EQ(matrix.GetTranslation().y, 2.0f);
    EXPECT_FALSE(item->IsFalling());
    EXPECT_FLOAT_EQ(item->GetItemModel()->GetTransform().GetTranslation().y, 2.0f);
}

TEST(ItemTest, PostUpdateWritesTheCurrentParitysMatrixAtTheRenderPosition)
{
    const std::shared_ptr<CItem> item = PlacedItem("Models\\rifle.rbm");
    item->SetRenderPosition({0.5f, -1.0f, 0.25f});
    item->PostUpdate(0.016f);
    const uint32_t parity = NGraphicsEngine::GetGraphicsFrameCounter();
    const CMetaAttach& meta = *item->GetItemModel()->GetMetaData();
    EXPECT_FLOAT_EQ(meta.GetMatrix(parity).GetTranslation().y, -1.0f);
    EXPECT_FLOAT_EQ(meta.GetMatrix(parity + 1).GetTranslation().y, 0.0f);
}

TEST(ItemTest, ClassIdentityAndConsumeWithoutUse)
{
    CWeapon weapon;
    CUrineBottle bottle;
    EXPECT_STREQ(weapon.GetClassName(), "CWeapon");
    EXPECT_TRUE(weapon.IsKindOf(CItem::StaticClassId()));
    EXPECT_FALSE(CItem().IsKindOf(CWeapon::StaticClassId()));
    EXPECT_TRUE(weapon.IsWeapon());
    EXPECT_EQ(weapon.GetObjectCategory(), 10);
    EXPECT_EQ(CItem().GetObjectCategory(), 0);
    EXPECT_FALSE(bottle.Consume(0));
    EXPECT_FALSE(CItem().Consume(3));
    // No table entry: nothing to count.
    EXPECT_EQ(bottle.GetCount(), 0);
}
