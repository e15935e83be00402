/*
 * Evaluates single state machine conditions against a fake owner and compares the answers with
 * expected ones. A condition is loaded from a property container, the owner is put into a known
 * state through its setters or through a fake animation source, and Evaluate is then asked on a
 * machine instance. The instance reaches the owner by the pointer given to SetInstanceOwner, so
 * owner and source must be in place before Evaluate and stay alive through it. Most cases sit in
 * tables whose rows differ in one input, so a wrong answer points at one rule.
 */
#include "AnimationStateTestSupport.h"

#include "Base/Matrix.h"
#include "Base/PropertyContainer.h"
#include "Base/Vector.h"
#include "Game/Animation/RagdollPool.h"
#include "Game/Character/AnimatedModel.h"
#include "Game/Character/Character.h"
#include "Game/Character/Conditions/CharacterConditions.h"
#include "Game/Character/Conditions/RagdollConditions.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/Weapon.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace NAnimationSystem;
using namespace NAnimationStateTest;

namespace NBodyConditionsTest
{
// The player's kind of character running a machine, with a fake control.
struct SBodyRun
{
    // The instance gets a pointer to the player's base and the base gets a pointer to the source,
    // so this object must outlive every Evaluate made through its instance.
    SBodyRun()
    {
        SetInstanceOwner(instance, &player.GetBase());
        player.GetBase().SetAnimationSource(&source);
    }
    // A copied run would hold an instance and a player still pointing at the members of the first
    // one, so copying is ruled out.
    SBodyRun(const SBodyRun&) = delete;
    SBodyRun& operator=(const SBodyRun&) = delete;

    // Declared before the instance because the instance is initialized from it, and members are
    // built in the order of declaration.
    std::shared_ptr<CStateMachine> machine = std::make_shared<CStateMachine>();
    CStateMachineInstance instance{machine};
    CCharacter player;
    CFakeAnimationSource source;
};

PropertyIdString BodyKey(const char* name) { return CPropertyContainerIdString::MakeKey(name); }

// Builds a condition the way loaded data does, through Load. The callback fills the settings
// first; without one, Load still runs on an empty container, so the condition works with its
// defaults for missing keys.
template <class TCondition>
std::shared_ptr<CCondition>
MakeBodyCondition(const std::function<void(CPropertyContainerIdString&)>& keys = {})
{
    auto condition = std::make_shared<TCondition>("C_BODY");
    CPropertyContainerIdString settings;
    // Calling an empty std::function throws, and empty is the default argument here.
    if (keys)
        keys(settings);
    condition->Load(settings);
    return condition;
}

// Bone speeds; an empty entry is a bone without a body.
class CFakeRagdoll final : public IRagdollInstance
{
public:
    explicit CFakeRagdoll(std::vector<std::optional<float>> speeds) : m_speeds(std::move(speeds)) {}
    size_t GetBoneCount() const override { return m_speeds.size(); }
    // Returns false for a bone without a body and leaves the output untouched, so a caller must
    // look at the result before using the velocity. The index is not checked and has to be below
    // GetBoneCount.
    bool GetBoneLinearVelocity(size_t bone, CVector3f& velocity) const override
    {
        if (!m_speeds[bone])
            return false;
        // The speed points down: 3 becomes (0, -3, 0). Its length is 3 while its y is negative, so
        // a condition that read a signed component instead of the length would fail the tests.
        velocity = CVector3f(0.0f, -*m_speeds[bone], 0.0f);
        return true;
    }

private:
    std::vector<std::optional<float>> m_speeds;
};
} // namespace NBodyConditionsTest

using NBodyConditionsTest::BodyKey;
using NBodyConditionsTest::MakeBodyCondition;
using NBodyConditionsTest::SBodyRun;

// Each row builds its condition once but is run on a new SBodyRun, so nothing one setup changes
// can reach the next row.
TEST(BodyConditions, TestsOfTheCharacterItsLayersAndItsEquipment)
{
    struct SCase
    {
        const char* name;
        std::shared_ptr<CCondition> condition;
        std::function<void(SBodyRun&)> setup;
        bool expected;
    };
    // IsCloser 1 passes below the limit and 0 passes from the limit upwards: at height 0 with
    // limit 0.5 the first is true and the second false, while height 2 against limit 2 is true
    // with 0. IncludeWater selects which of the source's two heights is compared.
    const auto height = [](float limit, int closer, int water) {
        return MakeBodyCondition<CHeightOverGroundCondition>([=](auto& c) {
            c.SetFloat(BodyKey("HeightOverGround"), limit);
            c.SetInt(BodyKey("IsCloser"), closer);
            c.SetInt(BodyKey("IncludeWater"), water);
        });
    };
    const auto inState = [](const char* state, int layer) {
        return MakeBodyCondition<CLayerIsInStateCondition>([=](auto& c) {
            c.SetString(BodyKey("State"), state);
            c.SetInt(BodyKey("Layer"), layer);
        });
    };
    // The limit stays at 0.5 for the hit cases, so they differ in the zone asked for, in the hit
    // itself and in the way the character is turned.
    const auto hit = [](const char* zone) {
        return MakeBodyCondition<CHitDirectionCondition>([=](auto& c) {
            c.SetFloat(BodyKey("Limit"), 0.5f);
            c.SetString(BodyKey("HitZone"), zone);
        });
    };
    // The weapon must both lie in a slot and be equipped at the weapon attach point. The condition
    // gets to it by way of the inventory handed to the player, which is why the row without an
    // inventory expects false.
    const auto pumping = [](SBodyRun& r) {
        auto weapon = std::make_shared<CWeapon>();
        weapon->Parameters().requiresPumping = true;
        auto inventory = std::make_shared<CInventory>();
        inventory->PutIntoSlot(1, weapon);
        weapon->Equip(CInventory::kWeaponAttachPoint);
        r.player.SetInventory(inventory);
    };
    const auto none = [](SBodyRun&) {};
    // Static so that the captureless lambdas in the table can name them, and so that the objects
    // are still alive when a link to them is evaluated.
    static auto smartObject = std::make_shared<int>(1);
    static auto target = std::make_shared<int>(2);
    const SCase cases[] = {
        {"layer 0 rules finished", MakeBodyCondition<CAnimationRuleFinishCondition>(),
         [](SBodyRun& r) {
             // The position in the list is the layer, so this finishes layer 0 and leaves layers 1
             // and 2 running.
             r.source.rulesFinished = {true, false, false};
         },
         true},
        {"right arm asks layer 2", MakeBodyCondition<CRightArmAnimationFinished>(),
         [](SBodyRun& r) {
             // The same input that passes in the row above fails here, because this condition
             // looks at index 2, which is false.
             r.source.rulesFinished = {true, false, false};
         },
         false},
        {"feathers on layer 2", MakeBodyCondition<CFeathersAnimationFinishedAC>(),
         [](SBodyRun& r) {
             r.source.rulesFinished = {false, false, true};
         },
         true},
        {"layer 1 in its state", inState("S_AIM", 1),
         [](SBodyRun& r) {
             // Layer 1 is the second entry, S_AIM, so asking layer 1 passes and asking layer 0 in
             // the next row finds S_IDLE.
             r.source.layerStates = {"S_IDLE", "S_AIM"};
         },
         true},
        {"layer 0 in another state", inState("S_AIM", 0),
         [](SBodyRun& r) {
             r.source.layerStates = {"S_IDLE", "S_AIM"};
         },
         false},
        {"a layer beyond the character's", inState("S_AIM", 5),
         [](SBodyRun& r) {
             // Two layers exist and layer 5 is asked for; the answer has to be a plain false.
             r.source.layerStates = {"S_IDLE", "S_AIM"};
         },
         false},
        {"fall value at 1.5", MakeBodyCondition<CFallDamageCondition>(),
         [](SBodyRun& r) { r.player.SetFallValue(1.5f); }, false},
        {"fall value above 1.5", MakeBodyCondition<CFallDamageCondition>(),
         [](SBodyRun& r) { r.player.SetFallValue(1.6f); }, true},
        {"on the ground, closer than 0.5", height(0.5f, 1, 1), none, true},
        {"on the ground, not as high as 0.5", height(0.5f, 0, 1), none, false},
        {"exactly as high", height(2.0f, 0, 1), [](SBodyRun& r) { r.source.heightWithWater = 2.0f; }, true},
        {"high over water, low over the ground below it", height(2.0f, 0, 0),
         [](SBodyRun& r) {
             // With IncludeWater 0 the limit 2 is compared with 3 and passes. Had the height over
             // water been used, 1 would have failed.
             r.source.heightWithWater = 1.0f;
             r.source.heightWithoutWater = 3.0f;
         },
         true},
        {"animal height at the limit 0", MakeBodyCondition<CHeightOverGroundConditionAC>(), none, true},
        {"animal height above", MakeBodyCondition<CHeightOverGroundConditionAC>(),
         [](SBodyRun& r) { r.source.heightWithWater = 0.1f; }, false},
        {"250 m is 50 m over sea level less 200", MakeBodyCondition<CAtSeaLevelCondition>([](auto& c) {
             c.SetFloat(BodyKey("DistanceLimit"), 40.0f);
         }),
         [](SBodyRun& r) {
             CMatrix4f at;
             // Row 3 of the matrix holds the translation, so this element is the height y. The
             // other elements stay as the default constructor sets them.
             at.m[3][1] = 250.0f;
             r.player.GetBase().SetWorldTransform(at);
         },
         true},
        {"no body: vertical speed 0 is not above 0", MakeBodyCondition<CVerticalSpeedCondition>(), none,
         false},
        {"wounded", MakeBodyCondition<CAnimalIsWoundedAC>(), [](SBodyRun& r) { r.player.SetWounded(true); },
         true},
        {"at the threshold does not stumble", MakeBodyCondition<CStumbleThresholdReached>(),
         [](SBodyRun& r) { r.player.SetStumbleAccumulator(r.player.GetStumbleThreshold()); }, false},
        {"stumbles past the threshold", MakeBodyCondition<CStumbleThresholdReached>(),
         [](SBodyRun& r) {
             // A threshold of 1 makes 1.5 clearly past it. The row above uses the default
             // threshold and an accumulator equal to it, which shows that the comparison is
             // strict.
             r.player.SetStumbleThreshold(1.0f);
             r.player.SetStumbleAccumulator(1.5f);
         },
         true},
        {"pump action", MakeBodyCondition<CEquipedWeaponRequiresPump>(), pumping, true},
        {"no inventory", MakeBodyCondition<CEquipedWeaponRequiresPump>(), none, false},
        {"local player auto-aiming", MakeBodyCondition<CPlayerIsAutoAimingCondition>(),
         [](SBodyRun& r) {
             // Both flags are needed: the next row sets the aim flag alone and expects false.
             r.player.SetLocalPlayer(true);
             r.player.SetAimAssistHolding(true);
         },
         true},
        {"another character's aim", MakeBodyCondition<CPlayerIsAutoAimingCondition>(),
         [](SBodyRun& r) { r.player.SetAimAssistHolding(true); }, false},
        {"attached with a live target", MakeBodyCondition<CAttachedToSmartObjectCondition>(),
         [](SBodyRun& r) { r.player.SetSmartObjectLink(smartObject, target); }, true},
        {"attached, target gone", MakeBodyCondition<CAttachedToSmartObjectCondition>(),
         [](SBodyRun& r) { r.player.SetSmartObjectLink(smartObject, std::weak_ptr<int>()); }, false},
        {"not attached asked while attached", MakeBodyCondition<CAttachedToSmartObjectCondition>([](auto& c) {
             // NotAttached turns the answer round, so a live link that passes without this key
             // fails with it.
             c.SetInt(BodyKey("NotAttached"), 1);
         }),
         [](SBodyRun& r) { r.player.SetSmartObjectLink(smartObject, target); }, false},
        {"not attached asked without a link", MakeBodyCondition<CAttachedToSmartObjectCondition>([](auto& c) {
             c.SetInt(BodyKey("NotAttached"), 1);
         }),
         none, true},
        {"no hit yet", hit(""), none, false},
        {"hit from the reference side", hit(""),
         [](SBodyRun& r) {
             r.player.SetLastHit({0.0f, 0.0f, 2.0f}, RagdollRBGroupIdString("Leg"));
         },
         true},
        {"hit on the named zone", hit("Head"),
         [](SBodyRun& r) {
             r.player.SetLastHit({0.0f, 1.0f, 1.0f}, RagdollRBGroupIdString("Head"));
         },
         true},
        {"hit on another zone", hit("Head"),
         [](SBodyRun& r) {
             r.player.SetLastHit({0.0f, 1.0f, 1.0f}, RagdollRBGroupIdString("Leg"));
         },
         false},
        {"hit from behind a turned character", hit(""),
         [](SBodyRun& r) {
             // A half turn about y: the x and z axes are negated. The hit (0, 0, 2) in world space
             // is then (0, 0, -2) along the character's own axes, so the vector that passed for
             // the unturned character fails now.
             CMatrix4f turned;
             turned.m[0][0] = -1.0f;
             turned.m[2][2] = -1.0f;
             r.player.GetBase().SetWorldTransform(turned);
             r.player.SetLastHit({0.0f, 0.0f, 2.0f}, RagdollRBGroupIdString("Leg"));
         },
         false},
    };
    for (const SCase& c : cases)
    {
        SBodyRun run;
        c.setup(run);
        EXPECT_EQ(c.condition->Evaluate(run.instance), c.expected) << c.name;
        // The player keeps its state and only the link to it is cut. The condition must then
        // answer false, even the one with NotAttached set, for which a missing smart object link
        // alone gives true.
        SetInstanceOwner(run.instance, nullptr);
        EXPECT_FALSE(c.condition->Evaluate(run.instance)) << c.name << " without an owner";
    }
}

// The wound and feathers conditions accept this other kind of owner, while the layer state and
// horizontal speed ones turn it down. The layer state asked for is the very one the source
// reports, so a match of values is not enough.
TEST(BodyConditions, PlayerValuesAreRefusedForOtherCharacters)
{
    SCharacterRun animal;
    animal.character.SetWounded(true);
    animal.source.rulesFinished = {true, true, true};
    animal.source.layerStates = {"S_IDLE"};
    EXPECT_TRUE(MakeBodyCondition<CAnimalIsWoundedAC>()->Evaluate(animal.instance));
    EXPECT_TRUE(MakeBodyCondition<CFeathersAnimationFinishedAC>()->Evaluate(animal.instance));
    EXPECT_FALSE(MakeBodyCondition<CLayerIsInStateCondition>([](auto& c) {
                     c.SetString(BodyKey("State"), "S_IDLE");
                 })->Evaluate(animal.instance));
    EXPECT_FALSE(MakeBodyCondition<CHorizontalSpeedCondition>([](auto& c) {
                     c.SetInt(BodyKey("IsLowerLimit"), 0);
                     c.SetFloat(BodyKey("SpeedLimit"), 1.0f);
                 })->Evaluate(animal.instance));
}

// One instance is given a model and then a weapon as owner, so the answers depend on the kind of
// owner as well as on its control.
TEST(BodyConditions, ModelsAndWeaponsAnswerForTheirOwnControl)
{
    CFakeAnimationSource source;
    source.layersFinished = {true};
    CAnimatedModel model;
    CWeapon weapon;
    CStateMachineInstance instance{std::make_shared<CStateMachine>()};
    const auto modelDone = MakeBodyCondition<CAnimatedModelAnimationFinishCondition>();
    const auto weaponDone = MakeBodyCondition<CWeaponAnimationFinishCondition>();

    SetInstanceOwner(instance, &model);
    EXPECT_FALSE(modelDone->Evaluate(instance)) << "no control";
    model.SetAnimationSource(&source);
    EXPECT_TRUE(modelDone->Evaluate(instance));
    EXPECT_FALSE(weaponDone->Evaluate(instance)) << "a model is not a weapon";

    SetInstanceOwner(instance, &weapon);
    weapon.SetAnimationSource(&source);
    EXPECT_TRUE(weaponDone->Evaluate(instance));
    // The weapon holds a pointer to the source, so this change is seen without setting the source
    // again.
    source.layersFinished = {false};
    EXPECT_FALSE(weaponDone->Evaluate(instance));
    EXPECT_FALSE(modelDone->Evaluate(instance));
    SetInstanceOwner(instance, nullptr);
}

TEST(BodyConditions, RagdollSpeedsAverageOrCountTheBodies)
{
    using NBodyConditionsTest::CFakeRagdoll;
    // With lower at 1 an average above the limit passes, with 0 one below it. IsLowerLimit is
    // stored as a float here, unlike in the horizontal speed test, where it is an int.
    const auto velocity = [](float lower, float limit) {
        return MakeBodyCondition<CRagdollVelocityCondition>([=](auto& c) {
            c.SetFloat(BodyKey("IsLowerLimit"), lower);
            c.SetFloat(BodyKey("LinearVelocityLimit"), limit);
        });
    };
    // BoneCount selects the rule: 0 is content with one slow bone, 5 with two bodies needs both
    // slow, and -1 compares the average. Slow means under 0.5 in these rows.
    const auto still = [](int boneCount, float timeout) {
        return MakeBodyCondition<CRagdollVelocityConditionAC>([=](auto& c) {
            c.SetFloat(BodyKey("LinearVelocityLimit"), 0.5f);
            c.SetInt(BodyKey("BoneCount"), boneCount);
            c.SetFloat(BodyKey("Timeout"), timeout);
        });
    };
    struct SCase
    {
        const char* name;
        std::shared_ptr<CCondition> condition;
        std::vector<std::optional<float>> speeds;
        bool expected;
    };
    // The bone without a body is left out of the average: (1 + 3) / 2 = 2. Counting it as 0 would
    // give about 1.33, below 1.5, and the first two rows would swap their answers. The last row
    // passes by its timeout, since its speed of 2 is not slow.
    const SCase cases[] = {
        {"average 2 above 1.5", velocity(1.0f, 1.5f), {1.0f, std::nullopt, 3.0f}, true},
        {"average 2 not below 1.5", velocity(0.0f, 1.5f), {1.0f, std::nullopt, 3.0f}, false},
        {"no bodies", velocity(0.0f, 1.5f), {std::nullopt}, false},
        {"first slow bone holds with BoneCount 0", still(0, 30.0f), {2.0f, 0.1f, 3.0f}, true},
        {"no slow bone", still(0, 30.0f), {2.0f, 3.0f}, false},
        {"all bones slow", still(5, 30.0f), {0.1f, std::nullopt, 0.2f}, true},
        {"average with BoneCount -1", still(-1, 30.0f), {0.1f, 0.2f}, true},
        {"timeout 0 holds at once", still(0, 0.0f), {2.0f}, true},
    };
    for (const SCase& c : cases)
    {
        SBodyRun run;
        // The base must have a ragdoll before Evaluate, otherwise the row would test the answer
        // for a character that is not ragdolled, which comes further down.
        run.player.GetBase().SetRagdoll(std::make_shared<CFakeRagdoll>(c.speeds), nullptr);
        EXPECT_EQ(c.condition->Evaluate(run.instance), c.expected) << c.name;
    }

    // Not ragdolled: false, unless the still timer has run out.
    SBodyRun run;
    EXPECT_FALSE(velocity(0.0f, 1.5f)->Evaluate(run.instance));
    EXPECT_FALSE(still(0, 30.0f)->Evaluate(run.instance));
    // The timer equals the timeout, so reaching it is enough; it need not be exceeded.
    run.player.GetMotion().stillTimer = 30.0f;
    EXPECT_TRUE(still(0, 30.0f)->Evaluate(run.instance));
    EXPECT_TRUE(still(0, 0.0f)->Evaluate(run.instance));
    SetInstanceOwner(run.instance, nullptr);
    // A timeout of 0 passed a moment ago, so the missing owner must be noticed before the timer is
    // compared.
    EXPECT_FALSE(still(0, 0.0f)->Evaluate(run.instance)) << "no owner";
}
