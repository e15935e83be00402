/*
 * Follows animation scripts from text to running constraints. Script text is compiled to bytes and
 * loaded into a CAnimationScript, whose constraints hold boxes that pass values to each other
 * through numbered slots. The loading cases look at box order, slots, curve keys and reports; the
 * last cases let a runner evaluate constraints against a fake character that keeps bones in memory
 * and records what it is told. Faulty boxes and links are left out and reported while the rest of
 * the script loads, but a truncated or empty stream makes the whole load fail.
 */
#include "AnimScriptWriter.h"
#include "SampleAnimationScripts.h"

#include "Base/Hash.h"
#include "Base/Quaternion.h"
#include "Base/Stream.h"
#include "Game/Animation/AnimationScript.h"
#include "Game/Animation/Constraints/Box.h"
#include "Game/Animation/Constraints/BoxMemory.h"
#include "Game/Animation/Constraints/Constraint.h"
#include "Game/Animation/Constraints/ConstraintRunner.h"
#include "TestSupport/Diagnostics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace NAnimationSystem;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace
{
// The script is returned even when the load fails. A result other than the expected one marks the
// test as failed but does not stop it.
std::unique_ptr<CAnimationScript> ReadScriptBytes(const std::string& bytes, bool expected = true)
{
    auto script = std::make_unique<CAnimationScript>();
    NLibrary::CRamStream stream(bytes.data(), bytes.size(), "test.acsb");
    EXPECT_EQ(script->Load(stream), expected);
    return script;
}

// The loader does not read text, so the compiler runs first and these cases cover both halves.
// After a compile error, whatever bytes the writer holds are still loaded.
std::unique_ptr<CAnimationScript> ReadScriptText(const std::string& text)
{
    NAnimScript::CScriptWriter writer;
    std::string error;
    EXPECT_TRUE(NAnimScript::CompileScript(text, writer, error)) << error;
    return ReadScriptBytes(writer.GetBytes());
}

// Ids come in the order of the constraint's box list, which is the order of evaluation, so front
// and back mean first and last to run.
std::vector<std::string> BoxIds(const CAnimationScript& script, size_t constraint = 0)
{
    std::vector<std::string> ids;
    const CConstraintBase& c = *script.GetConstraint(constraint);
    for (int32_t handle : c.boxes)
        ids.push_back(script.GetMemory().GetText(c.GetBox(handle)->id));
    return ids;
}

bool AnyReportHas(const CAnimationScript& script, const std::string& text)
{
    for (const std::string& report : script.GetReports())
        if (report.find(text) != std::string::npos)
            return true;
    return false;
}

// Axis is 0, 1 or 2 for X, Y or Z. The empty fallback is static because a reference is returned
// and must outlive the call.
const std::vector<SCurveKey>& LookAtKeys(const CAnimationScript& script, int axis)
{
    const CConstraintBase& aim = *script.GetConstraint(0);
    for (int32_t handle : aim.boxes)
        if (aim.GetBox(handle)->type_id == kBoxLookAt)
            return *script.GetMemory().GetKeys(aim.GetBox(handle)->offset_keys[axis]);
    static const std::vector<SCurveKey> none;
    return none;
}

// Bones by name hash, each with a rotation and translation; records gains
// and blends.
class CFakeConstraintTarget final : public IConstraintTarget
{
public:
    struct SBone
    {
        uint32_t hash;
        CQuaternion rotation{0, 0, 0, 1};
        CVector3f translation{0, 0, 0};
    };
    std::vector<SBone> bones;
    std::map<uint32_t, float> gains;
    std::vector<std::pair<int, CQuaternion>> blends;
    std::vector<float> blendWeights;

    int AddBone(const char* name, const CVector3f& translation, const CQuaternion& rotation = {0, 0, 0, 1})
    {
        bones.push_back({HashLittle(name, std::strlen(name), 0), rotation, translation});
        return static_cast<int>(bones.size() - 1);
    }
    // Gains for one name add up, also across runs on the same target, so a check of an exact value
    // needs a name that was not used before.
    bool AddGain(uint32_t nameHash, float gain) override
    {
        gains[nameHash] += gain;
        return true;
    }
    int FindBone(uint32_t nameHash) const override
    {
        for (size_t index = 0; index < bones.size(); ++index)
            if (bones[index].hash == nameHash)
                return static_cast<int>(index);
        return -1;
    }
    // There is no range check: the index has to come from AddBone or a successful FindBone, not
    // the -1 of a missing bone.
    void GetBone(int bone, CQuaternion& rotation, CVector3f& translation, CVector3f& scale) const override
    {
        rotation = bones[static_cast<size_t>(bone)].rotation;
        translation = bones[static_cast<size_t>(bone)].translation;
        scale = CVector3f(1, 1, 1);
    }
    // The blend is recorded but not applied to the bones, so a second Run starts from the same
    // pose. Translation and scale are ignored.
    void BlendBone(int bone, const CQuaternion& rotation, const CVector3f&, const CVector3f&,
                   float weight) override
    {
        blends.emplace_back(bone, rotation);
        blendWeights.push_back(weight);
    }
    // Serves names that belong to no bone. An unknown name leaves the outputs untouched; a known
    // one gives its position with an identity rotation.
    bool GetKeyedTransform(uint32_t nameHash, CQuaternion& rotation, CVector3f& translation) const override
    {
        const auto found = keyed.find(nameHash);
        if (found == keyed.end())
            return false;
        rotation = CQuaternion(0, 0, 0, 1);
        translation = found->second;
        return true;
    }
    std::map<uint32_t, CVector3f> keyed;
};

// A link names the reading box and its input first, then the box and output it reads. So a and b
// read each other, fed reads a and depends on the cycle, while pass reads src and feeds sink.
const char* const kCycleScript = "relation cycle\n"
                                 "box src Spine source\n"
                                 "box sink Head sink\n"
                                 "box a a \"Pull vector\"\n"
                                 "box b b \"Pull vector\"\n"
                                 "box fed fed \"Pull vector\"\n"
                                 "box pass pass \"Pull vector\"\n"
                                 "link a V b Result\n"
                                 "link b V a Result\n"
                                 "link fed V a Result\n"
                                 "link pass V src Translation\n"
                                 "link sink Translation pass Result\n";
} // namespace

TEST(AnimationScriptTest, AimConstraintRunsSourcesThenLookAtThenSink)
{
    const auto script = ReadScriptText(NSampleData::GetPlayerAimScriptText());
    ASSERT_EQ(script->GetConstraintCount(), 1u);
    const CConstraintBase& aim = *script->GetConstraint(0);
    EXPECT_EQ(aim.kind, CConstraintBase::kAim);
    EXPECT_EQ(aim.GetName(), "head_to_hand");
    std::vector<std::string> order;
    for (int32_t handle : aim.boxes)
    {
        const CBoxBase& box = *aim.GetBox(handle);
        order.push_back(std::to_string(box.type_id) + ":" + script->GetMemory().GetText(box.name));
    }
    // Each entry is the box type and its bone name: three sources, the nameless look-at box, then
    // the sink. With producers ahead of their readers, one pass over the list is enough.
    EXPECT_EQ(order, (std::vector<std::string>{"62:Neck", "62:LeftHand", "62:Head", "64:", "63:Head"}));
    // Seven slots for each of the five boxes make 35; last_slot is the highest index, hence the +
    // 1.
    EXPECT_EQ(aim.last_slot + 1, 5 * 7);
    EXPECT_EQ(aim.sources.count, 3);
    EXPECT_EQ(script->GetMemory().GetText(aim.GetBox(aim.sources.handles[0])->name), "Head");
}

TEST(AnimationScriptTest, CycleDropsItsBoxesAndWhatTheyFeed)
{
    NTest::CDiagnostics diagnostics;
    const auto script = ReadScriptText(kCycleScript);
    const std::vector<std::string> ids = BoxIds(*script);
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_THAT(ids, Contains("pass"));
    EXPECT_EQ(ids.back(), "sink");
    // The cycle takes out a and b, and fed goes with them because its input can never be ready;
    // src, pass and sink remain.
    EXPECT_TRUE(AnyReportHas(*script, "After generating execution order: 6 -> 3 nodes"));
    for (const char* dropped : {"a", "b", "fed"})
        EXPECT_TRUE(AnyReportHas(*script, std::string(": ") + dropped)) << dropped;
    EXPECT_THAT(diagnostics.Text(), HasSubstr("Diff   0: "));
}

TEST(AnimationScriptTest, OneOutputReadByThreeInputsIsOneSlot)
{
    const auto script = ReadScriptText("relation fan\n"
                                       "box src Spine source\n"
                                       "box sink Head sink\n"
                                       "box add add \"Add (V1 + V2)\"\n"
                                       "link add V1 src Translation\n"
                                       "link add V2 src Translation\n"
                                       "link sink Translation src Translation\n"
                                       "link sink Scaling add Result\n");
    const CConstraintBase& c = *script->GetConstraint(0);
    const CBoxBase& source = *c.FindBox("src");
    const CBoxBase& add = *c.FindBox("add");
    const CBoxBase& sink = *c.FindBox("sink");
    EXPECT_EQ(BoxIds(*script).front(), "src");
    EXPECT_EQ(BoxIds(*script).back(), "sink");
    // Plug 1 of the source is its Translation output. Readers store the number of the slot that
    // output owns, so one value serves three inputs.
    const int32_t slot = source.out_plugs[1].own_slot;
    EXPECT_EQ(add.in_plugs[0].read_slot, slot);
    EXPECT_EQ(add.in_plugs[1].read_slot, slot);
    EXPECT_EQ(sink.in_plugs[1].read_slot, slot);
    EXPECT_EQ(c.last_slot + 1, 3 * 7);
}

TEST(AnimationScriptTest, LiteralsBecomeConstantBoxesAfterTheFileBoxes)
{
    const auto script = ReadScriptText("relation literals\n"
                                       "box mul mul \"Multiply (a x b)\"\n"
                                       "box add add \"Add (a + b)\"\n"
                                       "value mul a float 2\n"
                                       "value mul b int 3\n"
                                       "link add a mul Result\n");
    const CConstraintBase& c = *script->GetConstraint(0);
    ASSERT_EQ(c.boxes.count, 4);
    EXPECT_EQ(c.constants.count, 2);
    EXPECT_EQ(c.GetBox(c.boxes.handles[2])->type_id, kBoxConstant);
    EXPECT_EQ(c.GetBox(c.boxes.handles[3])->type_id, kBoxConstant);
    EXPECT_EQ(c.GetBox(c.boxes.handles[3])->constant.tag, kPlugInteger);

    // Without sink or source the list keeps file order, so values settle
    // only over as many passes as the graph is deep.
    std::vector<SPlugValue> slots(static_cast<size_t>(c.last_slot + 1));
    // The order is mul, add, then the two constants. In the first pass mul runs before the
    // constants have written their slots. The second gives 2 x 3 = 6 in mul and 6 + 0 in add,
    // whose b is not linked. The third changes nothing more.
    for (int pass = 0; pass < 3; ++pass)
        for (int32_t handle : c.boxes)
            c.GetBox(handle)->Evaluate(script->GetMemory(), slots.data(), 0.0f);
    EXPECT_FLOAT_EQ(slots[static_cast<size_t>(c.FindBox("add")->out_plugs[0].own_slot)].payload[0], 6.0f);
}

TEST(AnimationScriptTest, WeightsAreClampedAndSortedByTime)
{
    // Weights are percentages: 150 is cut to 1.0 and -20 to 0.0, while 50 and 30 become 0.5 and
    // 0.3. Sorted by time they read 0.3, 0.0, 0.5, 1.0.
    const auto script = ReadScriptText("relation w\n"
                                       "weight 2 150\n"
                                       "weight 1 -20\n"
                                       "weight 1 50\n"
                                       "weight 0 30\n");
    const CConstraintBase& c = *script->GetConstraint(0);
    const std::vector<SCurveKey>& keys = *script->GetMemory().GetKeys(c.weight_keys);
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_FLOAT_EQ(keys[0].value, 0.3f);
    EXPECT_EQ(keys[1].value, 0.0f) << "ties keep file order";
    EXPECT_EQ(keys[2].value, 0.5f);
    EXPECT_EQ(keys[3].value, 1.0f);
    // Time 5 lies past the last key at 2, so the last value holds.
    EXPECT_EQ(c.GetWeight(5.0f), 1.0f);
}

TEST(AnimationScriptTest, RotationOffsetsFillAxesWithoutAnimatedKeys)
{
    const float quarter = 90.0f * 0.0174532924f;
    const auto constant = ReadScriptText("aim a P C U 0 0 1 0 1 0\noffset 0 90 0\n");
    // An axis with just an offset gets a single key, which makes its curve the same at any time,
    // negative times included.
    EXPECT_EQ(LookAtKeys(*constant, 1).size(), 1u);
    for (float time : {-3.0f, 0.0f, 7.5f})
        EXPECT_FLOAT_EQ(EvaluateCurve(LookAtKeys(*constant, 1).data(), 1, time), quarter);

    // X has keys of its own, so its offset of 10 is not used; Y and Z have none and take 20 and
    // 30. The X keys are given out of time order, and halfway from 0 to 90 degrees must come out
    // as 45.
    const auto animated = ReadScriptText("aim a P C U 0 0 1 0 1 0\noffset 10 20 30\n"
                                         "key X 1 90\nkey X 0 0\n");
    const std::vector<SCurveKey>& x = LookAtKeys(*animated, 0);
    ASSERT_EQ(x.size(), 2u);
    EXPECT_FLOAT_EQ(EvaluateCurve(x.data(), x.size(), 0.5f), quarter / 2);
    EXPECT_FLOAT_EQ(LookAtKeys(*animated, 1)[0].value, 20.0f * 0.0174532924f);
    EXPECT_FLOAT_EQ(LookAtKeys(*animated, 2)[0].value, 30.0f * 0.0174532924f);
}

TEST(AnimationScriptTest, BadDescriptionsAreRefusedOneByOne)
{
    // With src and sink the 40 extra boxes make 42. The constraint keeps 32 and reports the
    // overflow instead of failing the load.
    std::string text = "relation crowded\nbox src Spine source\nbox sink Head sink\n";
    for (int index = 0; index < 40; ++index)
        text += "box n" + std::to_string(index) + " n \"Pull Number\"\n";
    // Each bad line carries one fault: no class, unknown class, missing box, missing output,
    // missing input. Of the five boxes src, sink and pass remain.
    text += "relation broken\n"
            "box src Spine source\n"
            "box sink Head sink\n"
            "box kindless k none\n"
            "box odd o \"No Such Box\"\n"
            "box pass p \"Pull vector\"\n"
            "link pass V nowhere Result\n"
            "link pass V src NoSuchPlug\n"
            "link pass Nope src Translation\n"
            "link sink Translation pass Result\n";
    const auto script = ReadScriptText(text);
    ASSERT_EQ(script->GetConstraintCount(), 2u);
    EXPECT_EQ(script->GetConstraint(0)->boxes.count, 32);
    EXPECT_TRUE(AnyReportHas(*script, "more than 32 boxes"));
    EXPECT_EQ(BoxIds(*script, 1).size(), 3u);
    EXPECT_TRUE(AnyReportHas(*script, "'kindless' has no class"));
    EXPECT_TRUE(AnyReportHas(*script, "unknown class 'No Such Box'"));
    EXPECT_TRUE(AnyReportHas(*script, "missing output 'Result' of 'nowhere'"));
    EXPECT_TRUE(AnyReportHas(*script, "missing output 'NoSuchPlug' of 'src'"));
    EXPECT_TRUE(AnyReportHas(*script, "has no input 'Nope'"));
    // Both links into V name an output that does not exist, so the plug stays unconnected.
    EXPECT_FALSE(script->GetConstraint(1)->FindBox("pass")->in_plugs[0].IsConnected());
}

TEST(AnimationScriptTest, NamelessAndUnknownConstraints)
{
    NAnimScript::CScriptWriter writer;
    // An empty name still gives a constraint, though one without boxes, while the unknown type
    // gives none. Three additions therefore make two constraints, and the relation named kept
    // lands at index 1.
    writer.AddConstraint("constraint_relation", "");
    writer.AddConstraint("constraint_other", "x");
    writer.AddRelation("kept");
    NTest::CDiagnostics diagnostics;
    const auto script = ReadScriptBytes(writer.GetBytes());
    ASSERT_EQ(script->GetConstraintCount(), 2u);
    EXPECT_EQ(script->GetConstraint(0)->boxes.count, 0);
    EXPECT_EQ(script->GetConstraint(1)->GetName(), "kept");
    EXPECT_THAT(
        diagnostics.Text(),
        HasSubstr("Constraint missing name property, needs re-export. CConstraintBase::SetProperties"));
}

TEST(AnimationScriptTest, DamagedFilesAreRefused)
{
    NAnimScript::CScriptWriter writer;
    writer.AddRelation("r");
    const std::string bytes = writer.GetBytes();
    ReadScriptBytes(bytes.substr(0, bytes.size() - 3), false);
    CAnimationScript script;
    NLibrary::CRamStream closed(static_cast<const void*>(nullptr), size_t{0}, "closed");
    EXPECT_FALSE(script.Load(closed));
}

TEST(AnimationScriptTest, SampleScriptsLoad)
{
    for (const char* name : {NSampleData::kPlayerAimScript, NSampleData::kPlayerRelationScript})
    {
        // A file that cannot be opened gives an empty string, which the loader refuses, so a
        // missing sample fails the test.
        std::ifstream in(std::string(TERVOK_SAMPLE_DATA_DIR) + "/" + name, std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        const auto script = ReadScriptBytes(bytes);
        EXPECT_EQ(script->GetConstraintCount(), 1u) << name;
        EXPECT_TRUE(script->GetReports().empty()) << name;
    }
}

TEST(AnimationScriptTest, RunnerAddsRelationGainsAndBlendsAimedBones)
{
    CFakeConstraintTarget target;
    // A turn of 45 degrees about y: the y and w parts are the sine and cosine of 22.5 degrees.
    const CQuaternion upRotation(0.0f, 0.38268343f, 0.0f, 0.92387953f);
    target.AddBone("Neck", CVector3f(0, 1.5f, 0), upRotation);
    const int hand = target.AddBone("LeftHand", CVector3f(0, 1.7f, 0));
    const int head = target.AddBone("Head", CVector3f(0, 1.7f, 0));
    CConstraintRunner runner;

    // The hand sits where the head is: the head keeps the neck's orientation.
    const auto aim = ReadScriptText("aim a LeftHand Head Neck 0 0 -1 0 1 0\n");
    runner.Run(*aim, 0.0f, 1.0f, target);
    ASSERT_EQ(target.blends.size(), 1u);
    EXPECT_EQ(target.blends[0].first, head);
    // A quaternion and its negative are the same rotation, so the absolute dot product is compared
    // with 1.
    EXPECT_NEAR(std::fabs(CQuaternion::Dot(target.blends[0].second, upRotation)), 1.0f, 1e-5f);

    // Moved to the side, the head's z axis points away from the hand.
    target.bones[static_cast<size_t>(hand)].translation = CVector3f(5, 1.7f, 0);
    runner.Run(*aim, 0.0f, 1.0f, target);
    CMatrix4f turned;
    target.blends[1].second.ToMatrix(turned);
    // The hand now lies along +x from the head. The script's aim axis 0 0 -1 turns local -z to it,
    // so the z axis in row 2 becomes (-1, 0, 0).
    EXPECT_NEAR((turned.GetRow(2) - CVector3f(-1, 0, 0)).Length(), 0.0f, 1e-5f);

    const auto relation = ReadScriptText(NSampleData::GetPlayerRelationScriptText());
    runner.Run(*relation, 0.0f, 0.5f, target);
    // The run weight of 0.5 shows up in the gain. The name is hashed with its length, 13, and seed
    // 0, so a renamed gain needs a new length here.
    EXPECT_FLOAT_EQ(target.gains[HashLittle("forearm_reach", 13, 0)], 0.5f);
}

// A source that is no bone reads the transform the character keeps under
// its name: the head aims at the look-at point kept as "Target".
TEST(AnimationScriptTest, ASourceThatIsNoBoneReadsTheKeptTransform)
{
    CFakeConstraintTarget target;
    target.AddBone("Neck", CVector3f(0, 1.5f, 0));
    const int head = target.AddBone("Head", CVector3f(0, 1.7f, 0));
    CConstraintRunner runner;
    const auto aim = ReadScriptText("aim a Target Head Neck 0 0 -1 0 1 0\n");
    // Hashed with length and seed as AddBone does, but no bone of this name is added. FindBone
    // returns -1 for it, and the position has to come from GetKeyedTransform.
    target.keyed[HashLittle("Target", 6, 0)] = CVector3f(5, 1.7f, 0);
    runner.Run(*aim, 0.0f, 1.0f, target);
    ASSERT_EQ(target.blends.size(), 1u);
    EXPECT_EQ(target.blends[0].first, head);
    CMatrix4f turned;
    target.blends[0].second.ToMatrix(turned);
    EXPECT_NEAR((turned.GetRow(2) - CVector3f(-1, 0, 0)).Length(), 0.0f, 1e-5f);

    // Moved behind the head, the aim follows it.
    target.keyed[HashLittle("Target", 6, 0)] = CVector3f(0, 1.7f, 5);
    runner.Run(*aim, 0.0f, 1.0f, target);
    ASSERT_EQ(target.blends.size(), 2u);
    target.blends[1].second.ToMatrix(turned);
    // The point is now along +z from the head, so local -z faces it and the z axis reads (0, 0,
    // -1).
    EXPECT_NEAR((turned.GetRow(2) - CVector3f(0, 0, -1)).Length(), 0.0f, 1e-5f);
}
