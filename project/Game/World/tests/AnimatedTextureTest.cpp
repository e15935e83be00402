/*
 * Checks how an animated texture reads its strategies from a property tree, which complaints it
 * raises about an unsuitable parent, and how events step it through its active list. The fixture
 * owns the event system and the UV animation handler, and Attach puts a fresh texture under a
 * rigid parent. Reading properties, joining the parent and PostLoad happen in that order.
 * Registration with the handler shows up after PostLoad, so the tests look at the handler's record
 * from then on.
 */
#include "Game/World/Physics/AnimatedTexture.h"
#include "Base/EventSystem.h"
#include "Base/Matrix.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObjectFactory.h"
#include "Game/World/Physics/AnimatedRigidObject.h"
#include "Game/World/Physics/SimpleRigidObject.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelInstanceManager.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace animated_texture_test
{
uint32_t TextureTestKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// The creator's result is first cast dynamically to CGameObject and then statically to T. The
// second cast is unchecked, so T has to be the class the creator was instantiated for.
template <class T> std::shared_ptr<T> MakeTextureTestObject()
{
    CGameObjectCreator<T> creator;
    return std::static_pointer_cast<T>(std::dynamic_pointer_cast<CGameObject>(creator.Create()));
}

// Returns the new child by reference so that a caller can chain one more setter onto it, such as
// the width or the serie text. The reference points into node and must not outlive it.
CPropertyContainer& AddStrategy(CPropertyContainer& node, const char* child, const char* className,
                                const char* name)
{
    CPropertyContainer& strategy = node.CreateChild(TextureTestKey(child));
    strategy.SetString(TextureTestKey("_class"), className);
    // A null name leaves the property out altogether, which is a different case from an empty
    // name.
    if (name)
        strategy.SetString(TextureTestKey("name"), name);
    return strategy;
}
} // namespace animated_texture_test
using namespace animated_texture_test;

class AnimatedTextureTest : public testing::Test
{
protected:
    void SetUp() override { CEventSystem::SetInstance(&events); }
    // Runs after the test body, so a model-instance manager local to a test is already gone here,
    // while the fixture's parent is still alive.
    void TearDown() override
    {
        CEventSystem::SetInstance(nullptr);
        for (int i = 0; i < 3; ++i)
        {
            NModelSystem::CModelInstance::ProcessDeleteQueue();
            NModelSystem::CModelInstance::FlipFrame();
        }
    }

    // A texture under a rigid parent with the given description.
    std::shared_ptr<CAnimatedTexture> Attach(const CPropertyContainer& parentNode,
                                             const CPropertyContainer& node)
    {
        // A second Attach in the same test replaces the fixture's parent. The previous texture
        // lives on until the caller overwrites its own pointer.
        parent = MakeTextureTestObject<CSimpleRigidObject>();
        parent->SetProperties(parentNode);
        auto texture = std::make_shared<CAnimatedTexture>(&handler);
        // The texture is made without CGameObjectCreator, so it gets its own shared pointer by
        // hand, before it reads properties or joins a parent.
        texture->SetSelfPointer(texture);
        texture->SetProperties(node);
        // The properties have been read without a parent in place, so what the texture needs from
        // its parent can be checked from here on, by Validate and PostLoad.
        CGameObject::AddChild(*parent, texture);
        return texture;
    }
    // With dynamic false the node is neither fixed nor dynamic, since "fixed" is not set at all.
    // With true it passes that check and gets as far as the model.
    static CPropertyContainer ModelNode(bool dynamic)
    {
        CPropertyContainer node;
        node.SetString(TextureTestKey("filename"), "Models\\Sample\\crate.lod");
        node.SetInt(TextureTestKey("dynamic"), dynamic ? 1 : 0);
        node.SetMatrix(TextureTestKey("world"), CMatrix4f());
        return node;
    }

    // Members are destroyed from the last to the first. The parent, with a texture it may still
    // hold, therefore goes before the handler whose address the texture was given.
    CEventSystem events;
    NGraphicsEngine::CUVAnimationHandler handler;
    std::shared_ptr<CSimpleRigidObject> parent;
    NTest::CDiagnostics diagnostics;
};

TEST_F(AnimatedTextureTest, SerieTextsCutIntoNumbers)
{
    // Anything that is not a digit ends a number, so "3, 10,7a" gives 3, 10 and 7, and the minus
    // in "12-4" separates instead of negating. Text without digits gives an empty list, not a
    // zero. A number too large for 32 bits is held at 4294967295.
    const struct
    {
        const char* text;
        std::vector<uint32_t> numbers;
    } cases[] = {{"3, 10,7a", {3, 10, 7}},       {"12-4", {12, 4}}, {"", {}}, {"x", {}},
                 {"99999999999", {4294967295u}}, {"007", {7}}};
    for (const auto& c : cases)
        EXPECT_EQ(CAnimatedTexture::ParseSerie(c.text), c.numbers) << c.text;
}

// Of the five children four become strategies, because the class of "bad" is unknown and it is
// reported and left out. The active names are read from key "0" upwards until a key is missing.
TEST_F(AnimatedTextureTest, StrategiesAndActiveNamesAreRead)
{
    CPropertyContainer node;
    AddStrategy(node, "a", "SAnimTextureIncrement", "one").SetInt(TextureTestKey("Width"), 4);
    AddStrategy(node, "b", "SAnimTextureSerie", "two").SetString(TextureTestKey("Serie"), "3, 10,7a");
    AddStrategy(node, "c", "SAnimTextureWobble", "bad");
    AddStrategy(node, "d", "SAnimTextureRotate", "one");
    AddStrategy(node, "e", "SAnimTextureSerie", "empty");
    node.SetString(TextureTestKey("0"), "two");
    node.SetString(TextureTestKey("1"), "one");
    // No strategy has this name, so it costs a warning and adds nothing to the active list, which
    // ends up with two entries.
    node.SetString(TextureTestKey("2"), "nobody");
    node.SetString(TextureTestKey("4"), "empty"); // after the gap at 3: not read
    CAnimatedTexture texture(&handler);
    texture.SetProperties(node);

    EXPECT_TRUE(diagnostics.Saw("Wrong type of sub object to a CAnimatedTexture: SAnimTextureWobble"));
    EXPECT_TRUE(diagnostics.Saw("Warning: AnimatedTexture had no strategy with the namenobody"));
    const auto& strategies = texture.GetStrategies();
    ASSERT_EQ(strategies.size(), 4u);
    // Searches by name and type, so the test does not depend on the order in which the children
    // were read. 99 lies beyond the four real indices and stands for "not found".
    auto named = [&strategies](const char* name, NGraphicsEngine::EUVStrategy type) {
        for (size_t i = 0; i < strategies.size(); ++i)
            if (strategies[i].name == name && strategies[i].record.type == type)
                return uint32_t(i);
        return uint32_t(99);
    };
    // Both "one"s are there; the name picks whichever comes first.
    const uint32_t firstOne = std::min(named("one", NGraphicsEngine::EUVStrategy::Increment),
                                       named("one", NGraphicsEngine::EUVStrategy::Rotate));
    // The active list holds indices into the strategies, in the order of the numbered keys: "two"
    // from key "0" first, then "one" from key "1".
    EXPECT_EQ(texture.GetActiveStrategies(),
              (std::vector<uint32_t>{named("two", NGraphicsEngine::EUVStrategy::Serie), firstOne}));
    const auto& serie = strategies[named("two", NGraphicsEngine::EUVStrategy::Serie)].record;
    EXPECT_EQ(serie.count, 3u);
    ASSERT_TRUE(serie.indices);
    EXPECT_EQ(*serie.indices, (std::vector<uint32_t>{3, 10, 7}));
    // This serie was given no "Serie" text. Its count is 0, yet its list exists and holds a single
    // 0.
    const auto& empty = strategies[named("empty", NGraphicsEngine::EUVStrategy::Serie)].record;
    EXPECT_EQ(empty.count, 0u);
    ASSERT_TRUE(empty.indices);
    EXPECT_EQ(*empty.indices, (std::vector<uint32_t>{0}));

    // Neither a name nor a numbered key is given here, and the active list still gets index 0, the
    // one strategy there is.
    CPropertyContainer unnamed;
    AddStrategy(unnamed, "a", "SAnimTextureScale", nullptr);
    CAnimatedTexture defaults(&handler);
    defaults.SetProperties(unnamed);
    EXPECT_EQ(defaults.GetActiveStrategies(), (std::vector<uint32_t>{0}));
}

// Each step satisfies one more condition and runs into the next complaint: no parent, a parent
// neither fixed nor dynamic, a parent without a model, a model without an instance. PostLoad
// reports to the diagnostics, while Validate returns its texts in the vector.
TEST_F(AnimatedTextureTest, EachParentCheckReportsItsText)
{
    CPropertyContainer node;
    AddStrategy(node, "a", "SAnimTextureIncrement", "one");
    std::vector<std::string> errors;

    CAnimatedTexture orphan(&handler);
    orphan.SetProperties(node);
    EXPECT_FALSE(orphan.Validate(errors));
    orphan.PostLoad();
    EXPECT_TRUE(diagnostics.Saw("Error: An AnimatedTexture requires a SimpleRigidObject as a parent."));

    CPropertyContainer still = ModelNode(false);
    auto texture = Attach(still, node);
    texture->PostLoad();
    EXPECT_FALSE(texture->Validate(errors));
    EXPECT_TRUE(diagnostics.Saw(
        "Error: The parent of an AnimatedTexture is not marked as \"Fixed\" or \"Dynamic\"."));

    // Marked as fixed, this parent passes the previous check. It has no "filename", so the missing
    // model is what stops it.
    CPropertyContainer bare;
    bare.SetInt(TextureTestKey("fixed"), 1);
    texture = Attach(bare, node);
    texture->PostLoad();
    EXPECT_TRUE(diagnostics.Saw("Error: The parent of an AnimatedTexture need to have a model attached."));

    // No model-instance manager places the model: a holder without an instance.
    texture = Attach(ModelNode(true), node);
    texture->PostLoad();
    EXPECT_TRUE(diagnostics.Saw(
        "Error: A parent of an AnimatedTexture had a GameModelInstance, but no ModelInstance."));
    // -1 means that the texture holds no handle, so a failed parent check registers nothing.
    EXPECT_EQ(texture->GetAnimationHandle(), -1);

    CPropertyContainer none;
    texture = Attach(ModelNode(true), none);
    // Validate appends to the vector, and the earlier calls have left their texts in it.
    errors.clear();
    EXPECT_FALSE(texture->Validate(errors));
    // A node without strategies has an error text of its own, but just one text arrives: a failed
    // parent check ends the validation before the strategies are looked at.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0],
              "Error: A parent of an AnimatedTexture had a GameModelInstance, but no ModelInstance.");
    // The same missing parent is worded differently here than in PostLoad, so the two texts are
    // checked separately.
    EXPECT_EQ(orphan.Validate(errors), false);
    EXPECT_EQ(errors.back(), "Error: An AnimatedTexture requires a parent GameObject but didn't have one.");
}

TEST_F(AnimatedTextureTest, RegistersWithTheHandlerAndEventsStepThroughTheActiveList)
{
    CModelInstanceManager models; // its destructor withdraws the instance
    // Has to be in place before Attach, because the parent sets up its model while reading its
    // properties. Without a manager it would end up with a holder lacking an instance, as in the
    // parent checks above.
    CModelInstanceManager::SetInstance(&models);
    CPropertyContainer node;
    AddStrategy(node, "a", "SAnimTextureIncrement", "one");
    AddStrategy(node, "b", "SAnimTextureRotate", "two");
    AddStrategy(node, "c", "SAnimTextureScale", "three");
    node.SetString(TextureTestKey("0"), "one");
    node.SetString(TextureTestKey("1"), "two");
    node.SetString(TextureTestKey("2"), "three");
    node.SetString(TextureTestKey("enableNext"), "label_next");
    node.SetString(TextureTestKey("enablePrev"), "label_prev");
    auto texture = Attach(ModelNode(true), node);
    std::vector<std::string> errors;
    EXPECT_TRUE(texture->Validate(errors));
    texture->PostLoad();
    // The handler is new for each test, so the first registration gets handle 0. The
    // GetStrategy(0) calls below rely on that.
    ASSERT_EQ(texture->GetAnimationHandle(), 0);
    ASSERT_NE(handler.GetStrategy(0), nullptr);
    EXPECT_EQ(handler.GetStrategy(0)->type, NGraphicsEngine::EUVStrategy::Increment);

    // The three active entries form a ring: previous from index 0 gives 2, and next from 2 gives
    // 0. The texture's index is checked right after the event, the handler's record after an
    // UpdateAnimations.
    CSendEvent::SendMsg("label_prev", "", nullptr);
    EXPECT_EQ(texture->GetCurrentStrategy(), 2u) << "previous from the first goes to the last";
    handler.UpdateAnimations();
    EXPECT_EQ(handler.GetStrategy(0)->type, NGraphicsEngine::EUVStrategy::Scale);
    CSendEvent::SendMsg("label_next", "", nullptr);
    EXPECT_EQ(texture->GetCurrentStrategy(), 0u) << "next from the last goes to the first";

    // A second PostLoad refreshes; it does not register again.
    texture->PostLoad();
    handler.UpdateAnimations();
    EXPECT_EQ(handler.GetLiveCount(), 1u);
    // The parent has the texture as its child, so the test's own pointer and the parent are both
    // let go before the handle is expected to be free.
    texture.reset();
    parent.reset();
    EXPECT_EQ(handler.GetLiveCount(), 0u) << "the handle goes with the texture";
}

// Validate fails for a texture without strategies, but PostLoad registers it all the same, with an
// increment strategy one wide and one high in place of the missing one.
TEST_F(AnimatedTextureTest, WithoutStrategiesTheTextureShowsUnchanged)
{
    CModelInstanceManager models; // its destructor withdraws the instance
    CModelInstanceManager::SetInstance(&models);
    CPropertyContainer none;
    none.SetString(TextureTestKey("enableNext"), "label_next");
    auto texture = Attach(ModelNode(true), none);
    std::vector<std::string> errors;
    EXPECT_FALSE(texture->Validate(errors));
    EXPECT_EQ(errors.back(), "Error: An AnimatedTexture object had no animation strategy.");
    texture->PostLoad();
    ASSERT_NE(handler.GetStrategy(0), nullptr);
    EXPECT_EQ(handler.GetStrategy(0)->type, NGraphicsEngine::EUVStrategy::Increment);
    EXPECT_EQ(handler.GetStrategy(0)->width, 1);
    EXPECT_EQ(handler.GetStrategy(0)->height, 1);
    // With no strategies to step through, the event must leave the index at 0 instead of wrapping
    // around an empty list.
    CSendEvent::SendMsg("label_next", "", nullptr);
    EXPECT_EQ(texture->GetCurrentStrategy(), 0u);
    EXPECT_FALSE(texture->IsKindOf(CAnimatedTexture::CompositAnimatedObjectClassId()));
}
