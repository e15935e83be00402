/*
 * Checks how a character base takes and lets go of its models, appearance and ragdoll, and how it
 * tells its state listeners. The model tests go through Init, which finds the model and paper doll
 * managers by their global instances, so a fixture installs these first and clears them
 * afterwards. What Init made is then read back from the character and from the manager, which
 * still knows an instance after the character has let it go. The ragdoll test installs an
 * animation manager of its own, and the listener test needs no manager.
 */
#include "Game/Character/CharacterBase.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Animation/RagdollDescription.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelInstanceManager.h"
#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"
#include "Graphics/PDManager.h"
#include "Graphics/PaperDollVariant.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using NCharacterSystem::CCharacterBase;
using NCharacterSystem::CCharacterBaseInfo;

namespace NCharacterBaseTest
{
// Owns both managers and makes them the global ones for the length of one test.
struct SCharacterModels : ::testing::Test
{
    SCharacterModels()
    {
        CModelInstanceManager::SetInstance(&instances);
        NPaperDoll::CPDManager::SetInstance(&dolls);
    }
    // The body of a destructor runs before the members are destroyed, so the global pointers are
    // cleared while both managers still exist. The test without managers also relies on nothing
    // being left installed.
    ~SCharacterModels() override
    {
        NPaperDoll::CPDManager::SetInstance(nullptr);
        CModelInstanceManager::SetInstance(nullptr);
    }

    CModelInstanceManager instances;
    NPaperDoll::CPDManager dolls;
};
} // namespace NCharacterBaseTest

using NCharacterBaseTest::SCharacterModels;

TEST_F(SCharacterModels, PlainModelGivesOneVisibleInstanceFadingIn)
{
    CCharacterBase character;
    // Set before Init and still expected after it, so Init must not reset the layer.
    character.SetCollisionLayer(5);
    CCharacterBaseInfo info;
    info.modelFile = "Characters\\deer.rbm";
    character.Init(info);
    SGameModelInstance* model = character.GetModelInstance();
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(character.GetPartInstances().empty());
    EXPECT_EQ(character.GetAppearance(), nullptr);
    EXPECT_EQ(instances.GetLiveCount(), 1u);
    EXPECT_TRUE(model->flags & SGameModelInstance::kVisible);
    EXPECT_TRUE(model->instance->flags & NModelSystem::CModelInstance::kVisible);
    // Visible and opaque are separate: the flags are set at once, while the fade begins at alpha
    // 0.
    EXPECT_EQ(model->instance->GetAlpha(), 0);
    EXPECT_TRUE(instances.IsFadingIn(model));
    EXPECT_EQ(character.GetDefaultCollisionLayer(), 5);

    // A second Init lets go of the first model.
    character.Init(info);
    // The old pointer is used here only as a key to ask about, and it is asked before Update,
    // which clears released instances away.
    EXPECT_TRUE(instances.IsReleased(model));
    EXPECT_NE(character.GetModelInstance(), model);
    // After the update one instance is counted, the model of the second Init.
    instances.Update();
    EXPECT_EQ(instances.GetLiveCount(), 1u);
}

TEST_F(SCharacterModels, AppearanceSeedFallsBackToTheVariantNumber)
{
    // A seed of 0 stands for no seed, so the variant number 321 is used instead; 7 is kept as it
    // is.
    const struct
    {
        int32_t seed;
        int32_t expected;
    } cases[] = {{0, 321}, {7, 7}};
    for (const auto& item : cases)
    {
        CCharacterBase character;
        CCharacterBaseInfo info;
        info.appearanceType = "pd_deer";
        info.appearanceSeed = item.seed;
        info.variantNumber = 321;
        character.Init(info);
        ASSERT_NE(character.GetAppearance(), nullptr);
        EXPECT_EQ(character.GetAppearance()->seed, item.expected);
        // No paper doll type was registered under this name. An appearance is still made, with no
        // base model name, and a model instance is still expected.
        EXPECT_TRUE(character.GetAppearance()->baseModelName.empty()) << "a missing type draws the substitute";
        EXPECT_NE(character.GetModelInstance(), nullptr);
    }
}

TEST_F(SCharacterModels, AttachmentsAndLettingGoOnDestruction)
{
    // Kept outside the block because the manager has to answer for both instances after the
    // character is gone.
    SGameModelInstance* fading = nullptr;
    SGameModelInstance* plain = nullptr;
    {
        CCharacterBase character;
        character.Init(CCharacterBaseInfo());
        EXPECT_EQ(character.AddAttachmentModel(""), nullptr);
        fading = character.AddAttachmentModel("Models\\horn.rbm");
        ASSERT_NE(fading, nullptr);
        // Decides how the instance leaves when the character is destroyed at the end of the block:
        // with the mark it fades out first and is not yet released, without it, as for the main
        // model, it is released straight away.
        fading->fadeOutOnUnload = 1;
        plain = character.GetModelInstance();
        // The attachment counts as a part; the main model does not.
        EXPECT_EQ(character.GetPartInstances().size(), 1u);
    }
    EXPECT_TRUE(instances.IsFadingOut(fading));
    EXPECT_FALSE(instances.IsReleased(fading));
    EXPECT_TRUE(instances.IsReleased(plain));
    EXPECT_FALSE(instances.IsFadingOut(plain));
}

// A plain TEST, so the fixture installs nothing and Init has to cope with missing managers by
// giving no model.
TEST(CharacterBaseWithoutManagers, InitGivesNoModel)
{
    CCharacterBase character;
    character.Init(CCharacterBaseInfo());
    EXPECT_EQ(character.GetModelInstance(), nullptr);
}

TEST(CharacterBaseProxy, MoveProxyKeepsTheVelocityForDtZero)
{
    CCharacterBase character;
    // A velocity worked out as 0 / 0 would be NaN, which is equal to nothing, so the next check
    // would fail.
    character.MoveProxy(0.0f);
    EXPECT_EQ(character.GetWorldVelocity().x, 0.0f);
    // The same result is expected with world space velocity switched on and a real time step,
    // since nothing has set the body moving.
    character.SetWorldSpaceVelocity(true);
    character.MoveProxy(0.1f);
    EXPECT_EQ(character.GetWorldVelocity().x, 0.0f);
}

TEST(CharacterBaseRagdoll, MissingDescriptionOrInstanceGivesNoRagdoll)
{
    NAnimationSystem::IAnimationManager animations;
    // The manager is a local object, so the global pointer has to be cleared again before the test
    // ends.
    NAnimationSystem::IAnimationManager::SetInstance(&animations);
    NTest::CDiagnostics diagnostics;
    CCharacterBase character;

    character.RequestRagdoll();
    character.AcquireRagdoll(false);
    EXPECT_EQ(character.GetRagdollInstance(), nullptr);
    EXPECT_TRUE(diagnostics.Lines().empty()) << "no description: nothing to acquire";

    // Now there is a description but the manager has no ragdoll to give. That is reported, unlike
    // the case above, and the wish for a ragdoll stays set after the failure.
    character.SetRagdollDescription(std::make_shared<NAnimationSystem::CRagdollDescription>());
    character.SetRagdollWanted(true);
    character.AcquireRagdoll(false);
    EXPECT_EQ(character.GetRagdollInstance(), nullptr);
    EXPECT_TRUE(character.IsRagdollWanted());
    // One copy is taken so that begin and end belong to the same vector.
    const std::vector<std::string> lines = diagnostics.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[ Warning ] : Character failed to acquire ragdoll!\n"),
              1);

    character.ReleaseRagdoll();
    NAnimationSystem::IAnimationManager::SetInstance(nullptr);
}

// A description carrying a request draws through it: of two props
// weighted (0, 5) the second is always worn.
TEST_F(SCharacterModels, ARequestSteersTheAppearance)
{
    using CDollFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;
    const auto key = [](const char* name) { return MakeKeyFromString(name); };
    // The tree the doll file is made from: character_paperdoll holds skinned_props, that holds the
    // category hat, and the hat holds the props first and second.
    CPropertyContainer root;
    CPropertyContainer& doll = root.CreateChild(key("character_paperdoll"));
    doll.SetString(key("base_model_name"), "Models\\body.rbm");
    doll.SetString(key("ragdoll_group_id"), "Torso");
    CPropertyContainer& category = doll.CreateChild(key("skinned_props")).CreateChild(key("hat"));
    category.SetString(key("name"), "hat");
    for (const char* name : {"first", "second"})
        category.CreateChild(key(name)).SetString(key("name"), name);
    // The stream writes into this fixed buffer, so a bigger tree may need more room. Tell gives
    // the number of bytes written, and just that part is read back as the type.
    std::vector<uint8_t> bytes(4096);
    NLibrary::CRamStream out(static_cast<void*>(bytes.data()), bytes.size());
    ASSERT_TRUE(CDollFile::WriteBinaryContainer(out, root));
    const std::shared_ptr<NPaperDoll::CCharacterPDType> type =
        dolls.CreateCharacterPDType("Dolls\\hatted.cdoll", bytes.data(), uint32_t(out.Tell()));
    ASSERT_NE(type, nullptr);

    NPaperDoll::SPaperDollVariant request;
    request.props = {{"hat", {{"first", 0}, {"second", 5}}}};
    // Several seeds are tried because one could land on the second prop by chance even if the
    // weights were ignored.
    for (int32_t seed : {1, 2, 3, 4})
    {
        CCharacterBase character;
        CCharacterBaseInfo info;
        // Registered with its folder and asked for by file name alone.
        info.appearanceType = "hatted.cdoll";
        info.appearanceSeed = seed;
        // Passed by address, so the request has to stay alive through Init; it is declared outside
        // the loop.
        info.appearanceRequest = &request;
        character.Init(info);
        ASSERT_NE(character.GetAppearance(), nullptr);
        ASSERT_TRUE(character.GetAppearance()->built);
        ASSERT_EQ(character.GetAppearance()->props.size(), 1u);
        EXPECT_EQ(character.GetAppearance()->props[0].name, "second") << seed;
        // The group comes from ragdoll_group_id of the doll, so drawing an appearance also sets
        // the ragdoll group.
        EXPECT_EQ(character.GetRagdollGroup(), MakeKeyFromString("Torso"));
    }
}

namespace NCharacterBaseTest
{
// Writes down what it hears; may take a listener off the list when told.
struct SStateListener final : NCharacterSystem::ICharacterStateListener
{
    // The record is held by reference and shared between listeners, which makes the order among
    // them visible in one list.
    SStateListener(std::string listenerName, std::vector<std::string>& record)
        : name(std::move(listenerName)), heard(record)
    {
    }
    void OnCharacterStateChanged(CCharacterBase& character, const NAnimationSystem::StateIdString& previous,
                                 const NAnimationSystem::StateIdString& current, size_t layer) override
    {
        // An entry reads like a:S_STD_IDLE>S_DEAD@0. It is written before the removal below, so a
        // listener that takes itself off still leaves its entry for that call.
        heard.push_back(name + ":" + previous.GetText() + ">" + current.GetText() + "@" + std::to_string(layer));
        if (removes)
            character.RemoveStateListener(removes);
    }
    std::string name;
    std::vector<std::string>& heard;
    NCharacterSystem::ICharacterStateListener* removes = nullptr;
};
} // namespace NCharacterBaseTest

// Listeners hear in the order they came, once each; one that takes another
// off the list during the call keeps that one from hearing it.
TEST(CharacterBaseStateListeners, OrderOnceAndRemovalWhileTelling)
{
    using NAnimationSystem::StateIdString;
    std::vector<std::string> heard;
    NCharacterBaseTest::SStateListener first("a", heard);
    NCharacterBaseTest::SStateListener second("b", heard);
    CCharacterBase character;
    character.AddStateListener(&first);
    character.AddStateListener(&second);
    // Adding a listener twice or adding null changes nothing, hence a count of 2 after four calls.
    character.AddStateListener(&first);
    character.AddStateListener(nullptr);
    EXPECT_EQ(character.GetStateListenerCount(), 2u);

    character.NotifyStateListeners(StateIdString("S_STD_IDLE"), StateIdString("S_DEAD"), 0);
    EXPECT_EQ(heard, (std::vector<std::string>{"a:S_STD_IDLE>S_DEAD@0", "b:S_STD_IDLE>S_DEAD@0"}));

    heard.clear();
    // The first listener is told first and removes the second before its turn, so the loop over
    // the listeners must stand a change of the list while it runs.
    first.removes = &second;
    character.NotifyStateListeners(StateIdString("S_DEAD"), StateIdString("S_CALL"), 2);
    EXPECT_EQ(heard, (std::vector<std::string>{"a:S_DEAD>S_CALL@2"}));
    EXPECT_EQ(character.GetStateListenerCount(), 1u);

    heard.clear();
    // The first call is heard and ends the listener's own membership; the second finds an empty
    // list, so one entry remains.
    first.removes = &first;
    character.NotifyStateListeners(StateIdString("S_CALL"), StateIdString("S_DEAD"), 0);
    character.NotifyStateListeners(StateIdString("S_DEAD"), StateIdString("S_CALL"), 0);
    EXPECT_EQ(heard.size(), 1u) << "took itself off";
    EXPECT_EQ(character.GetStateListenerCount(), 0u);
}
