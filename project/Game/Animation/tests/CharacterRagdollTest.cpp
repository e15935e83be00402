/*
 * Checks how a character takes, switches, follows, drives and gives back a ragdoll, and how it
 * keeps its physics proxy in step. In the ragdoll tests the stub ragdolls, the rig's lending
 * manager and the stub character append to one shared log, so comparing the taken lines checks
 * both which calls were made and in what order. A test lends ragdolls by file number first, then
 * sets the character's state and asks it to acquire, and the description maps state to parameter
 * set to file. The proxy tests at the end use a real capsule in a physics system that the fixture
 * installs as the global instance.
 */
#include "Base/Quaternion.h"
#include "CharacterRigTestSupport.h"
#include "Game/Animation/AnimationControl.h"
#include "Game/Animation/PoseProducer.h"
#include "Game/Animation/RagdollDescription.h"
#include "Game/Character/CharacterBase.h"
#include "Physics/PfxCharacterInstance.h"
#include "Physics/PhysicsSystem.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using NAnimationSystem::CRagdollDescription;
using NAnimationSystem::IRagdollInstance;
using NAnimationSystem::RagdollParamIdString;
using NAnimationSystem::StateIdString;
using NCharacterSystem::CCharacterBase;
using NCharacterSystem::ICharacterAttachment;

namespace NCharacterRagdollTest
{
// Writes what the character does to it into the shared log.
class CLoggingRagdoll final : public IRagdollInstance
{
public:
    // The log is held by reference, so it has to outlive the ragdoll; the name is a copy and
    // prefixes each line this ragdoll writes.
    CLoggingRagdoll(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}

    void SetCollisionGroup(void*, uint32_t group) override { Log("group " + std::to_string(group)); }
    void SetCollisionLayer(int32_t layer) override { Log("layer " + std::to_string(layer)); }
    void AddToWorld() override { Log("add"); }
    void RemoveFromWorld() override { Log("remove"); }
    // The line tells whether a pose producer came along, which is how a test sees that the
    // character had an animation control. The transform is kept so that the place can be checked
    // too.
    void SetPose(const CMatrix4f& ownerTransform, NAnimationSystem::IPoseProducer* pose) override
    {
        posedAt = ownerTransform;
        Log(pose ? "pose animated" : "pose");
    }
    void ApplyParameters(const NAnimationSystem::SRagdollParameters& parameters) override
    {
        Log(std::string("parameters ") + parameters.name.c_str());
    }
    void SetTargetPose(const CMatrix4f&, NAnimationSystem::IPoseProducer&) override { Log("target"); }
    // The cast is unchecked: it holds because the ragdolls in these tests are all of this class.
    // The source's name goes into the line, so a switch shows which ragdoll gave its motion to
    // which.
    void TakeOverMotion(const IRagdollInstance& from) override
    {
        Log("take over from " + static_cast<const CLoggingRagdoll&>(from).m_name);
    }
    void CarryWith(const CMatrix4f&) override { Log("carry"); }
    bool IsKeyframed() const override { return keyframed; }
    // Always reports success, so whether the root reaches the character depends on the character's
    // own rules and not on this stub.
    bool GetRootPosition(CVector3f& position) const override
    {
        position = root;
        return true;
    }

    bool keyframed = false;
    CVector3f root{0.0f, 0.0f, 0.0f};
    CMatrix4f posedAt;

private:
    void Log(const std::string& line) { m_log.push_back(m_name + " " + line); }

    std::string m_name;
    std::vector<std::string>& m_log;
};

// A character whose current state a test sets, and whose proxy step shows
// in the log.
class CStatefulCharacter final : public CCharacterBase
{
public:
    explicit CStatefulCharacter(std::vector<std::string>& log) : m_log(log) {}
    // Reads the field on each call, so assigning the state between two acquisitions is enough to
    // make the character choose another set.
    const StateIdString& GetCurrentStateName() const override { return state; }
    void OnProxyStep() override { m_log.push_back("proxy step"); }

    StateIdString state;

private:
    std::vector<std::string>& m_log;
};

class CRiddenObject final : public ICharacterAttachment
{
public:
    // Returning true tells the character that there is a ridden body to be carried with; the
    // driving test relies on it for its carry line.
    bool GetRiddenBodyTransform(CMatrix4f& out) const override
    {
        out = CMatrix4f();
        return true;
    }
};

// Fills in nothing but the name, since the logging ragdoll writes only the name when a set is
// applied.
NAnimationSystem::SRagdollParameters NamedSet(const char* name)
{
    NAnimationSystem::SRagdollParameters set;
    set.name = RagdollParamIdString(name);
    return set;
}

// "calm" and "limp" use ragdoll file 1, "dead" file 2; states S_CALM,
// S_LIMP and S_DEAD name them.
std::shared_ptr<CRagdollDescription> ThreeSetDescription()
{
    auto description = std::make_shared<CRagdollDescription>();
    for (const char* name : {"calm", "limp", "dead"})
        description->SetParameters(NamedSet(name));
    // A state leads to a set name and the set name to a file, so S_DEAD gives "dead" and then file
    // 2.
    description->SetStateParameters(StateIdString("S_CALM"), RagdollParamIdString("calm"));
    description->SetStateParameters(StateIdString("S_LIMP"), RagdollParamIdString("limp"));
    description->SetStateParameters(StateIdString("S_DEAD"), RagdollParamIdString("dead"));
    // A state without an entry of its own falls back to this set, so it ends up with file 1.
    description->SetDefaultParameters(RagdollParamIdString("calm"));
    // Two sets share file 1 on purpose: going from "calm" to "limp" can keep the ragdoll and only
    // change parameters, while "dead" forces a change of instance.
    description->SetRagdollFile(0, RagdollParamIdString("calm"), 1);
    description->SetRagdollFile(0, RagdollParamIdString("limp"), 1);
    description->SetRagdollFile(0, RagdollParamIdString("dead"), 2);
    return description;
}
} // namespace NCharacterRagdollTest

using NCharacterRagdollTest::CLoggingRagdoll;
using NCharacterRagdollTest::CStatefulCharacter;

class CharacterRagdoll : public testing::Test
{
protected:
    // Queues a ragdoll under its file number and records its name by address, which the manager
    // needs to log the return. It must run before the character asks for that file; several
    // ragdolls for one file are lent in the order they were added.
    std::shared_ptr<CLoggingRagdoll> Lend(const std::string& name, uint32_t file)
    {
        auto ragdoll = std::make_shared<CLoggingRagdoll>(name, rig.log);
        rig.animations.lendable[file].push_back(ragdoll);
        rig.animations.names[ragdoll.get()] = name;
        return ragdoll;
    }
    // Swapping with an empty vector clears the shared log, so each check sees only what happened
    // since the last one.
    std::vector<std::string> TakeLog()
    {
        std::vector<std::string> lines;
        lines.swap(rig.log);
        return lines;
    }

    // As a fixture member it outlives the characters local to a test body, so a ragdoll returned
    // by a character's destructor still finds the manager and the log.
    NCharacterRigTest::CCharacterRig rig;
};

TEST_F(CharacterRagdoll, FollowsTheStatesSetAndSwitchesInstancesOnAnotherFile)
{
    // One ragdoll per file. The manager's release only logs and puts nothing back, so file 1 can
    // be lent once in the whole test.
    const auto first = Lend("A", 1);
    const auto second = Lend("B", 2);
    CStatefulCharacter character(rig.log);
    character.SetRagdollDescription(NCharacterRagdollTest::ThreeSetDescription());
    // An arbitrary but recognisable number: it has to come back in the manager's acquire lines.
    character.SetRagdollReservationLevel(666);
    character.state = StateIdString("S_CALM");

    // With no ragdoll present and none wanted, the request finds nothing to re-check, so the
    // manager isn't even asked.
    character.RequestRagdoll();
    character.AcquireRagdoll(false);
    EXPECT_TRUE(TakeLog().empty()) << "a request alone only re-checks a present ragdoll";

    // The wanted flag makes an acquisition with false go through, and a successful one clears the
    // flag.
    character.SetRagdollWanted(true);
    character.AcquireRagdoll(false);
    EXPECT_EQ(character.GetRagdollInstance(), first);
    EXPECT_FALSE(character.IsRagdollWanted());
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"acquire 1 level 666", "A group 0", "A add", "A pose",
                                                   "A parameters calm"}));

    // Passing true acquires without the wanted flag. The state still leads to "calm", which is
    // already applied, so not even the parameters are sent again.
    character.AcquireRagdoll(true);
    EXPECT_TRUE(TakeLog().empty()) << "the same set changes nothing";

    character.state = StateIdString("S_LIMP");
    character.AcquireRagdoll(true);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"A parameters limp"}) << "same file: the set is applied";
    EXPECT_EQ(character.GetRagdollInstance(), first);

    // "dead" needs file 2. The new ragdoll enters the world before the old one leaves it, and
    // takes over the motion before the old one is released, because after that the source belongs
    // to the manager again. The parameters follow once the switch is done.
    character.state = StateIdString("S_DEAD");
    character.AcquireRagdoll(true);
    EXPECT_EQ(character.GetRagdollInstance(), second);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"acquire 2 level 666", "B group 0", "B add", "A remove",
                                                   "B pose", "B take over from A", "release A",
                                                   "B parameters dead", "proxy step"}));

    // File 1 has nothing left to lend: the character ends up without any.
    NTest::CDiagnostics diagnostics;
    // Back to file 1, whose only ragdoll was lent at the start. The failed switch still removes
    // and releases B, so the character doesn't keep a ragdoll of the wrong file.
    character.state = StateIdString("S_CALM");
    character.AcquireRagdoll(true);
    EXPECT_EQ(character.GetRagdollInstance(), nullptr);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"acquire 1 level 666", "B remove", "release B"}));
    const std::vector<std::string> lines = diagnostics.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[ Warning ] : Character failed to acquire ragdoll (switch)!\n"),
              lines.end());
}

TEST_F(CharacterRagdoll, AnUnknownStateTakesTheDefaultSetAndTheControlGetsTheRagdoll)
{
    const auto ragdoll = Lend("A", 1);
    CStatefulCharacter character(rig.log);
    character.SetAnimationControl(rig.MakeControl());
    // The description comes from the manager's pool this time; the character itself is given none.
    rig.animations.GetRagdollPool().SetDescription(NCharacterRagdollTest::ThreeSetDescription());
    // No entry names this state, so the default "calm" applies and file 1 is asked for. The level
    // in the log is 0 because no reservation level was set.
    character.state = StateIdString("S_SWIMMING");
    // A place away from the origin shows that the ragdoll is posed at the character's own
    // transform and not at a default one.
    CMatrix4f at;
    at.SetTranslation(CVector3f(3.0f, 0.0f, 0.0f));
    character.SetWorldTransform(at);
    character.AcquireRagdoll(true);
    ASSERT_EQ(character.GetRagdollInstance(), ragdoll);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"acquire 1 level 0", "A group 0", "A add",
                                                   "A pose animated", "A parameters calm"}));
    EXPECT_EQ(ragdoll->posedAt.GetTranslation().x, 3.0f);

    // A layer set while a ragdoll is present is passed on to it at once.
    character.SetCollisionLayer(7);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"A layer 7"});
    // Giving the ragdoll up by hand logs the release alone; there is no remove line as there is in
    // a switch.
    character.ReleaseRagdoll();
    EXPECT_EQ(character.GetRagdollInstance(), nullptr);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"release A"});
}

TEST_F(CharacterRagdoll, DestroyingARagdolledCharacterReturnsItsRagdoll)
{
    // The manager's list keeps the only reference once the returned pointer is dropped here, until
    // the character borrows the ragdoll.
    Lend("A", 1);
    {
        CStatefulCharacter character(rig.log);
        character.SetRagdollDescription(NCharacterRagdollTest::ThreeSetDescription());
        character.AcquireRagdoll(true);
        // Drops the lines of the acquisition, so that what remains after the scope comes from the
        // destructor alone.
        TakeLog();
    }
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"release A"});
}

TEST_F(CharacterRagdoll, FollowingTurnsUprightToThePelvisAndStandsOrKeepsTheProxy)
{
    // Made directly and not lent, since this test sets the ragdoll by hand. The three characters
    // share it one after another.
    const auto ragdoll = std::make_shared<CLoggingRagdoll>("A", rig.log);
    // The pelvis lies on its back 1 m above the character: its forward
    // points up, so its up axis gives the heading.
    const auto setUp = [&](CCharacterBase& character) {
        character.SetAnimationControl(rig.MakeControl());
        character.SetSkeleton(character.GetAnimationControl()->GetSkeleton());
        character.SetRagdoll(ragdoll, nullptr);
        CQuaternion lying;
        // A quarter turn about x, pi / 2 in radians, tips the pelvis from upright to lying.
        lying.FromAxisAngle(CVector3f(1.0f, 0.0f, 0.0f), 1.5707964f);
        // Bone 1 is the pelvis in the rig's chain. At model height 1 under a character at (4, 0,
        // 2) it lies at (4, 1, 2) in the world.
        character.GetAnimationControl()->GetPose()->SetBoneModelTransform(1, CVector3f(0.0f, 1.0f, 0.0f),
                                                                          lying, CVector3f(1.0f, 1.0f, 1.0f));
        CMatrix4f at;
        at.SetTranslation(CVector3f(4.0f, 0.0f, 2.0f));
        character.SetWorldTransform(at);
    };
    // The rows are side, up and forward. Up must be exactly world up, forward level and of unit
    // length along the pelvis' up axis, and side their cross product, which together make a
    // right-angled upright frame.
    const auto expectUpright = [](const CMatrix4f& frame, const CVector3f& pelvisUp) {
        EXPECT_EQ(frame.GetRow(1), CVector3f(0.0f, 1.0f, 0.0f));
        const CVector3f forward = frame.GetRow(2);
        EXPECT_NEAR(forward.y, 0.0f, 1e-6f);
        EXPECT_NEAR(forward.Length(), 1.0f, 1e-5f);
        EXPECT_NEAR(CVector3f::Dot(forward, pelvisUp), 1.0f, 1e-5f) << "heading from the pelvis' up axis";
        const CVector3f side = CVector3f::Cross(CVector3f(0.0f, 1.0f, 0.0f), forward);
        EXPECT_NEAR(CVector3f::Distance(frame.GetRow(0), side), 0.0f, 1e-6f);
    };

    CCharacterBase standing;
    setUp(standing);
    const CVector3f pelvisUp = standing.GetBoneWorldTransform(1).GetRow(1);
    // The heading can only be taken from an axis that is close to level. The sign is left open,
    // and the checks below compare with this vector itself.
    ASSERT_GT(std::fabs(pelvisUp.z), 0.99f);
    // With false the character moves to the pelvis, from (4, 0, 2) to (4, 1, 2), as well as
    // turning.
    standing.FollowRagdoll(false);
    expectUpright(standing.GetWorldTransform(), pelvisUp);
    EXPECT_EQ(standing.GetWorldTransform().GetTranslation(), CVector3f(4.0f, 1.0f, 2.0f));

    CCharacterBase keeping;
    setUp(keeping);
    // With true it turns the same way but stays at (4, 0, 2).
    keeping.FollowRagdoll(true);
    expectUpright(keeping.GetWorldTransform(), pelvisUp);
    EXPECT_EQ(keeping.GetWorldTransform().GetTranslation(), CVector3f(4.0f, 0.0f, 2.0f));

    CCharacterBase keyframed;
    setUp(keyframed);
    // Set only now because the ragdoll is shared: the two characters above needed it not
    // keyframed. A keyframed ragdoll neither turns nor moves its character.
    ragdoll->keyframed = true;
    keyframed.FollowRagdoll(false);
    EXPECT_EQ(keyframed.GetWorldTransform().GetRow(1), CVector3f(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(keyframed.GetWorldTransform().GetTranslation(), CVector3f(4.0f, 0.0f, 2.0f));
    // The ragdoll was never lent by the rig's manager, so each character lets go of it before its
    // destructor runs.
    keyframed.SetRagdoll(nullptr, nullptr);
    keeping.SetRagdoll(nullptr, nullptr);
    standing.SetRagdoll(nullptr, nullptr);
}

TEST_F(CharacterRagdoll, DrivingCarriesPlacesAndTargetsAsTheRagdollAllows)
{
    // Each row gives the circumstances, the calls the ragdoll should see and whether its root is
    // taken. Without a control there is no pose to aim at, so the first row logs nothing. A
    // keyframed ragdoll is aimed but its root is ignored, and riding adds a carry before the
    // target.
    const struct
    {
        bool keyframed;
        bool riding;
        bool control;
        std::vector<std::string> expected;
        bool rootTaken;
    } cases[] = {
        {false, false, false, {}, true},
        {true, false, true, {"A target"}, false},
        {false, true, true, {"A carry", "A target"}, true},
    };
    const auto ridden = std::make_shared<NCharacterRagdollTest::CRiddenObject>();
    const CMatrix4f parent;
    for (const auto& item : cases)
    {
        CCharacterBase character;
        EXPECT_FALSE(character.DriveRagdoll(0.1f)) << "nothing without a ragdoll";
        auto ragdoll = std::make_shared<CLoggingRagdoll>("A", rig.log);
        ragdoll->keyframed = item.keyframed;
        // Differs from the position a character starts with, so equality below means that the root
        // was really taken.
        ragdoll->root = CVector3f(1.0f, 2.0f, 3.0f);
        if (item.control)
            character.SetAnimationControl(rig.MakeControl());
        if (item.riding)
        {
            // The ridden object supplies the body transform that the carry uses.
            character.SetAttachedObject(ridden);
            character.AttachToParent(&parent, nullptr, 0);
        }
        character.SetRagdoll(ragdoll, nullptr);
        EXPECT_TRUE(character.DriveRagdoll(0.1f));
        EXPECT_EQ(TakeLog(), item.expected);
        EXPECT_EQ(character.GetRagdollRootPosition() == ragdoll->root, item.rootTaken);
        character.SetRagdoll(nullptr, nullptr);
    }
}

// The physics proxy: a capsule character in a physics world of its own.
class CharacterProxy : public testing::Test
{
protected:
    // The character code reaches the physics through the global instance, so it is set for the
    // time of each test and cleared before the member is destroyed.
    CharacterProxy() { CPhysicsSystem::SetInstance(&physics); }
    ~CharacterProxy() override { CPhysicsSystem::SetInstance(nullptr); }

    std::unique_ptr<CPfxCharacterInstance> MakeBody()
    {
        // The three stances get the same capsule, its segment running from 0.4 to 1.4 m above the
        // origin, so the stance makes no difference here.
        SPfxCharacterShapes shapes;
        for (int stance = 0; stance < 3; ++stance)
        {
            shapes.first[stance] = CVector3f(0.0f, 0.4f, 0.0f);
            shapes.second[stance] = CVector3f(0.0f, 1.4f, 0.0f);
        }
        return std::make_unique<CPfxCharacterInstance>(physics, nullptr, CMatrix4f(), shapes, true);
    }

    CPhysicsSystem physics;
};

TEST_F(CharacterProxy, TheWrapperOwnsTheProxyAndGivesItsSelfReference)
{
    // A weak pointer watches the proxy without keeping it alive, so it can tell after the scope
    // whether the wrapper was the last owner.
    std::weak_ptr<CPfxCharacterInstance> watched;
    {
        std::unique_ptr<CPfxCharacterInstance> body = MakeBody();
        CPfxCharacterInstance* raw = body.get();
        const CPfxCharacterInstanceWrapper wrapper(std::move(body));
        ASSERT_EQ(wrapper.GetCharacterInstance(), raw);
        // This lock is a second owner, but it ends with the scope and so doesn't disturb the check
        // below.
        const std::shared_ptr<IPfxInstance> self = raw->GetSelf().lock();
        EXPECT_EQ(self.get(), raw);
        watched = std::static_pointer_cast<CPfxCharacterInstance>(wrapper.GetInstance());
    }
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(CPfxCharacterInstanceWrapper().GetCharacterInstance(), nullptr);
}

TEST_F(CharacterProxy, LayersRewriteTheProxysFilterOnlyWhenTheyChange)
{
    const std::shared_ptr<CPfxCharacterInstance> body = MakeBody();
    body->AddToWorld();
    CCharacterBase character;
    character.SetPhysicsProxy(CPfxCharacterInstanceWrapper(body));
    // Init copies the proxy's current layer as both current and default, so the proxy has to be
    // set before it.
    character.Init(NCharacterSystem::CCharacterBaseInfo());
    const auto group = static_cast<int32_t>(body->GetSystemGroup());
    EXPECT_EQ(character.GetCollisionLayer(), group) << "Init takes the proxy's layer";
    EXPECT_EQ(character.GetDefaultCollisionLayer(), group);

    character.SetCollisionLayer(9);
    // The layer sits in the upper 16 bits above a fixed 3, so layer 9 gives 0x90003.
    EXPECT_EQ(body->GetCollisionFilterInfo(), (9u << 16) | 3u);
    // A mark written past the character: had the second call with layer 9 rewritten the filter,
    // 0x1234 would be gone.
    body->SetCollisionFilterInfo(0x1234);
    character.SetCollisionLayer(9);
    EXPECT_EQ(body->GetCollisionFilterInfo(), 0x1234u) << "an unchanged layer leaves the proxy alone";

    const CMatrix4f parent;
    // Detaching goes back to the default layer that Init took, not to the 9 set in between.
    character.AttachToParent(&parent, nullptr, 12);
    character.AttachToParent(nullptr, nullptr, 0);
    EXPECT_EQ(body->GetCollisionFilterInfo(), (static_cast<uint32_t>(group) << 16) | 3u);
    body->RemoveFromWorld();
}

TEST_F(CharacterProxy, DrivingPlacesTheProxyOnTheRagdollsRoot)
{
    std::vector<std::string> log;
    const std::shared_ptr<CPfxCharacterInstance> body = MakeBody();
    CCharacterBase character;
    character.SetPhysicsProxy(CPfxCharacterInstanceWrapper(body));
    auto ragdoll = std::make_shared<CLoggingRagdoll>("A", log);
    // Far from where the capsule was made, so the proxy can match it only if driving moved it
    // there.
    ragdoll->root = CVector3f(2.0f, 5.0f, -1.0f);
    character.SetRagdoll(ragdoll, nullptr);
    character.DriveRagdoll(0.1f);
    CMatrix4f placed;
    // Reads the place from the body itself, which shows that the root reached the physics side and
    // not just the character's own transform.
    body->GetTransform(placed, true);
    EXPECT_NEAR(CVector3f::Distance(placed.GetTranslation(), ragdoll->root), 0.0f, 1e-5f);
    character.SetRagdoll(nullptr, nullptr);
}
