/*
 * Runs a script's constraints on one character at a given time. A relation adds its weight to the
 * gain of a target node. Any other kind evaluates its box graph over a slot array: bones are read
 * into the slots of sources and sinks, the boxes compute in their stored order, and the sink
 * inputs are then blended into the bones. Slots are rebuilt for each graph, while bone indices
 * stay cached until Reset, which must follow a change of skeleton.
 */
#include "Game/Animation/Constraints/ConstraintRunner.h"

#include "Base/Debug.h"
#include "Base/OnceSet.h"
#include "Base/Quaternion.h"
#include "Game/Animation/AnimationScript.h"
#include "Game/Animation/Constraints/Box.h"
#include "Game/Animation/Constraints/BoxMemory.h"
#include "Game/Animation/Constraints/Constraint.h"

#include <cstdint>
#include <string>
#include <unordered_set>

namespace NAnimationSystem
{
namespace
{
struct SBoneValues
{
    CQuaternion rotation{0.0f, 0.0f, 0.0f, 1.0f};
    CVector3f translation{0.0f, 0.0f, 0.0f};
    CVector3f scale{1.0f, 1.0f, 1.0f};
};

SBoneValues ReadRunnerBone(const IConstraintTarget& target, int bone)
{
    SBoneValues values;
    // A box without a bone yields the identity transform, so its slots still hold usable values.
    if (bone >= 0)
        target.GetBone(bone, values.rotation, values.translation, values.scale);
    return values;
}

void WriteRunnerBone(SPlugValue* slots, const CPlug* plugs, const SBoneValues& values)
{
    slots[plugs[0].own_slot].SetQuaternion(values.rotation);
    slots[plugs[1].own_slot].SetVector(values.translation);
    slots[plugs[2].own_slot].SetVector(values.scale);
}

// A connected input reads the slot its link names; an unconnected one falls back to its own slot,
// which RunConstraint seeded with the bone's transform.
const SPlugValue& SinkInput(const std::vector<SPlugValue>& slots, const CPlug& plug)
{
    return slots[static_cast<size_t>(plug.IsConnected() ? plug.read_slot : plug.own_slot)];
}
} // namespace

CConstraintRunner::CConstraintRunner() = default;

CConstraintRunner::~CConstraintRunner() = default;

void CConstraintRunner::Run(const CAnimationScript& script, float time, float factor,
                            IConstraintTarget& target)
{
    // Script order matters: a later constraint reads the bones as earlier ones left them.
    for (size_t index = 0; index < script.GetConstraintCount(); ++index)
        RunConstraint(*script.GetConstraint(index), time, factor, target);
}

int CConstraintRunner::ResolveBone(const CConstraintBase& constraint, int32_t box,
                                   const IConstraintTarget& target)
{
    // The memory is part of the key because a box handle means something only within its own
    // script's memory.
    const auto key = std::make_pair(static_cast<const CBoxMemory*>(constraint.memory), box);
    const auto found = m_bones.find(key);
    if (found != m_bones.end())
        return found->second;
    const int bone = target.FindBone(constraint.GetBox(box)->name_hash);
    // A miss is cached too, so a name that gave -1 is not looked up again before Reset.
    m_bones.emplace(key, bone);
    return bone;
}

namespace
{
// The first run of each constraint shows in the trace: the scripts the
// running game plays. Each thread remembers the names it has passed on, so
// a constraint that runs every frame costs no lock.
bool IsFirstRun(const CConstraintBase& constraint)
{
    thread_local std::unordered_set<uint32_t> passed;
    // The thread's own set answers repeats; only a name new to this thread reaches the set shared
    // by all threads.
    if (!passed.insert(constraint.name_hash).second)
        return false;
    static COnceSet seen;
    return seen.First(constraint.GetName());
}
} // namespace

void CConstraintRunner::RunConstraint(const CConstraintBase& constraint, float time, float factor,
                                      IConstraintTarget& target)
{
    // The curve's weight and the caller's factor multiply: 0.5 on the curve with a factor of 0.5
    // gives 0.25.
    const float weight = constraint.GetWeight(time) * factor;
    if (constraint.kind == CConstraintBase::kRelation)
    {
        // A relation only feeds the gain of the node of its name; its boxes
        // are never evaluated.
        const bool reached = target.AddGain(constraint.name_hash, weight);
        if (IsFirstRun(constraint))
            DebugPrintf("CConstraintRunner: %s ran, %s\n", constraint.GetName().c_str(),
                        reached ? "gain to its node" : "no node of its name");
        return;
    }
    if (IsFirstRun(constraint))
        DebugPrintf("CConstraintRunner: %s ran, %d boxes\n", constraint.GetName().c_str(),
                    int(constraint.boxes.count));
    // Slots are numbered from 0, so a last_slot of 11 needs 12 entries and -1 needs none.
    // Assigning resets every slot, so nothing carries over from the previous graph, and the
    // pointer taken below stays valid because the array is not resized again in this run.
    m_slots.assign(static_cast<size_t>(constraint.last_slot + 1), SPlugValue{});
    SPlugValue* slots = m_slots.data();
    for (int32_t source : constraint.sources)
    {
        const int bone = ResolveBone(constraint, source, target);
        SBoneValues values = ReadRunnerBone(target, bone);
        // A source that is no bone may name a transform the character keeps.
        if (bone < 0)
            target.GetKeyedTransform(constraint.GetBox(source)->name_hash, values.rotation, values.translation);
        WriteRunnerBone(slots, constraint.GetBox(source)->out_plugs, values);
    }
    // Sinks are seeded before evaluation, so an input that nothing drives can hand the bone its
    // present value back.
    for (int32_t sink : constraint.sinks)
        WriteRunnerBone(slots, constraint.GetBox(sink)->in_plugs,
                        ReadRunnerBone(target, ResolveBone(constraint, sink, target)));
    // The list must already be in execution order, since a box reads what earlier boxes wrote to
    // the shared slots.
    for (int32_t box : constraint.boxes)
        constraint.GetBox(box)->Evaluate(*constraint.memory, slots, time);
    // Blending waits until all boxes are done, so no box of this graph works from a half-updated
    // character.
    for (int32_t sink : constraint.sinks)
    {
        const int bone = ResolveBone(constraint, sink, target);
        if (bone < 0)
            continue;
        const CPlug* inputs = constraint.GetBox(sink)->in_plugs;
        target.BlendBone(bone, SinkInput(m_slots, inputs[0]).GetQuaternion(),
                         SinkInput(m_slots, inputs[1]).GetVector(), SinkInput(m_slots, inputs[2]).GetVector(),
                         weight);
    }
}
} // namespace NAnimationSystem
