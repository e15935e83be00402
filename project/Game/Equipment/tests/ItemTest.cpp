/*
 * Tests how an item is built from properties, placed, shown, held, dropped and destroyed, and how
 * its model follows. Most tests start from one helper that fills a property container and lets
 * SetProperties create the model. The fixture tests also install a model-instance manager, so the
 * model gets a record there whose flags and matrices can be read directly. Matrices are kept in
 * pairs indexed by the parity of the graphics frame counter.
 */
#include "Game/Equipment/Item/Item.h"
#include "Base/PropertyContainer.h"
#include "Game/Character/GameCharacter.h"
#include "Game/Equipment/Item/ItemModel.h"
#include "Game/Equipment/Item/UrineBottle.h"
#include "Game/Equipment/Item/Weapon.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/MetaAttach.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelInstanceManager.h"

#include <gtest/gtest.h>

namespace
{
constexpr uint32_t kModelNameKey = 0x99f746f5u;

// Stands in for a child object and counts the SetEnabled calls that its parent passes down.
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

// Builds an item at (1, 10, 3) with icon 7. The tests rely on the height of 10 as the starting y.
// An empty modelName yields an item without a model.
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

// Item models become records of the model-instance manager.
class ItemModelRecordTest : public ::testing::Test
{
protected:
    // The manager has to be installed before a test creates its item. Items are locals of the test
    // body, so they are gone before TearDown clears the instance.
    void SetUp() override { CModelInstanceManager::SetInstance(&m_models); }
    void TearDown() override { CModelInstanceManager::SetInstance(nullptr); }

    CModelInstanceManager m_models;
};

TEST(ItemTest, ModelNameKeyIsTheHashOfTheWord)
{
    EXPECT_EQ(CPropertyContainer::MakeKey("modelname"), kModelNameKey);
}

TEST(ItemTest, WorldPropertiesPlaceTheItemAndAnEmptyModelNameMakesNoModel)
{
    const std::shared_ptr<CItem> item = PlacedItem("Models\\rifle.rbm");
    EXPECT_EQ(item->GetIcon(), 7);
    ASSERT_NE(item->GetItemModel(), nullptr);
    EXPECT_EQ(item->GetItemModel()->GetMetaData()->GetMetaDataType(), NModelSystem::kMetaAttach);
    EXPECT_FALSE(item->IsModelVisible());
    EXPECT_FLOAT_EQ(item->GetItemModel()->GetTransform().GetTranslation().y, 10.0f);

    const std::shared_ptr<CItem> bare = PlacedItem("");
    EXPECT_EQ(bare->GetItemModel(), nullptr);
    // Asking to show an item without a model must be harmless and leave it reported as not
    // visible.
    bare->SetModelVisible(true);
    EXPECT_FALSE(bare->IsModelVisible());
}

TEST_F(ItemModelRecordTest, TheModelIsAHiddenRecordAtTheItemsMatrixCarryingTheAttachMetadata)
{
    const std::shared_ptr<CItem> item = PlacedItem("Models\\rifle.rbm");
    const SGameModelInstance* record = item->GetItemModel()->GetRecord();
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->instance, nullptr);
    EXPECT_EQ(m_models.GetLiveCount(), 1u);
    EXPECT_EQ(record->flags & SGameModelInstance::kVisible, 0);
    EXPECT_EQ(record->instance->flags & NModelSystem::CModelInstance::kVisible, 0);
    EXPECT_EQ(record->instance->GetMetaData(), item->GetItemModel()->GetMetaData());
    // Both matrices of the pair start at the item's position, so a draw of either parity finds a
    // valid one.
    EXPECT_FLOAT_EQ(record->instance->world[0].GetTranslation().y, 10.0f);
    EXPECT_FLOAT_EQ(record->instance->world[1].GetTranslation().y, 10.0f);
}

TEST_F(ItemModelRecordTest, VisibilityFlipsBitZeroOfTheRecordAndTheModelDataOnly)
{
    const std::shared_ptr<CItem> item = PlacedItem("Models\\rifle.rbm");
    const SGameModelInstance* record = item->GetItemModel()->GetRecord();
    ASSERT_NE(record, nullptr);
    // Taken while the model is hidden, so these values hold the other bits with bit zero clear.
    // Repeating each call below shows that the bit is set or cleared, not toggled.
    const uint8_t recordOthers = record->flags;
    const uint16_t modelOthers = record->instance->flags;
    item->SetModelVisible(true);
    item->SetModelVisible(true);
    EXPECT_EQ(record->flags, recordOthers | SGameModelInstance::kVisible);
    EXPECT_EQ(record->instance->flags, modelOthers | NModelSystem::CModelInstance::kVisible);
    item->SetModelVisible(false);
    item->SetModelVisible(false);
    EXPECT_EQ(record->flags, recordOthers);
    EXPECT_EQ(record->instance->flags, modelOthers);
}

TEST_F(ItemModelRecordTest, ADestroyedItemsRecordIsFreedOnlyByTheManagersNextUpdate)
{
    std::shared_ptr<CItem> item = PlacedItem("Models\\rifle.rbm");
    const SGameModelInstance* record = item->GetItemModel()->GetRecord();
    // Drops the last reference. The record is marked released but still counts as live until
    // Update, which is why the pointer may still be passed to IsReleased.
    item.reset();
    // A draw of the frame in flight may still name it.
    EXPECT_TRUE(m_models.IsReleased(record));
    EXPECT_EQ(m_models.GetLiveCount(), 1u);
    m_models.Update();
    EXPECT_EQ(m_models.GetLiveCount(), 0u);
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
    // The count is still 1, so attaching did not pass an enable or disable on to the child.
    EXPECT_EQ(child->calls, 1);
    // Detaching leaves the item disabled, and it clears the holder pointer before the local
    // character goes out of scope.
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
    // The drop is 0.5 * 0.5 * 9.81 = 2.4525, giving y = 7.5475. That matches a step that raises
    // the speed first and then moves by it, twice what half g t squared would give.
    EXPECT_FLOAT_EQ(matrix.GetTranslation().y, 10.0f - 0.5f * 0.5f * 9.81f);
    EXPECT_TRUE(item->IsFalling());
    // More steps than the fall needs: one of them would pass below 2, so the height must be
    // clamped, and the later calls must leave it there.
    for (int i = 0; i < 10; ++i)
        item->UpdateFall(0.5f);
    item->GetTransform(matrix);
    EXPECT_FLOAT_EQ(matrix.GetTranslation().y, 2.0f);
    EXPECT_FALSE(item->IsFalling());
    EXPECT_FLOAT_EQ(item->GetItemModel()->GetTransform().GetTranslation().y, 2.0f);
}

TEST_F(ItemModelRecordTest, PostUpdateWritesTheCurrentParitysMatricesAtTheRenderPosition)
{
    const std::shared_ptr<CItem> item = PlacedItem("Models\\rifle.rbm");
    CMatrix4f moved;
    moved.SetTranslation({4.0f, 5.0f, 6.0f});
    item->SetTransform(moved);
    item->SetRenderPosition({0.5f, -1.0f, 0.25f});
    item->PostUpdate(0.016f);
    const uint32_t parity = NGraphicsEngine::GetGraphicsFrameCounter() & 1;
    const NModelSystem::CMetaAttach& meta = *item->GetItemModel()->GetMetaData();
    // The render position goes into the attach metadata, while the item's own transform goes into
    // the instance. In both, the other parity's slot keeps its earlier value: 0 in the metadata,
    // and 10 from creation in the instance.
    EXPECT_FLOAT_EQ(meta.matrices[parity].GetTranslation().y, -1.0f);
    EXPECT_FLOAT_EQ(meta.matrices[parity ^ 1].GetTranslation().y, 0.0f);
    const NModelSystem::CModelInstance& instance = *item->GetItemModel()->GetInstance();
    EXPECT_FLOAT_EQ(instance.world[parity].GetTranslation().y, 5.0f);
    EXPECT_FLOAT_EQ(instance.world[parity ^ 1].GetTranslation().y, 10.0f);
}

TEST(ItemTest, ClassIdentityAndConsumeWithoutUse)
{
    CWeapon weapon;
    CUrineBottle bottle;
    EXPECT_STREQ(weapon.GetClassName(), "CWeapon");
    EXPECT_TRUE(weapon.IsKindOf(CItem::StaticClassId()));
    // The class check runs one way: a weapon is an item, but a plain item is not a weapon.
    EXPECT_FALSE(CItem().IsKindOf(CWeapon::StaticClassId()));
    EXPECT_TRUE(weapon.IsWeapon());
    EXPECT_EQ(weapon.GetObjectCategory(), 10);
    EXPECT_EQ(CItem().GetObjectCategory(), 0);
    EXPECT_FALSE(bottle.Consume(0));
    EXPECT_FALSE(CItem().Consume(3));
    // No table entry: nothing to count.
    EXPECT_EQ(bottle.GetCount(), 0);
}
