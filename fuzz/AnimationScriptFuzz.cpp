// Animation scripts (constraint files): a script that loads names only boxes
// inside its block, in lists within their bounds, with slots inside the
// evaluation, and runs on a character without reading outside them.
#include "Base/Quaternion.h"
#include "Base/Stream.h"
#include "FuzzSupport/FuzzSupport.h"
#include "Game/Animation/AnimationScript.h"
#include "Game/Animation/Constraints/Box.h"
#include "Game/Animation/Constraints/BoxMemory.h"
#include "Game/Animation/Constraints/Constraint.h"
#include "Game/Animation/Constraints/ConstraintRunner.h"

namespace
{
using namespace NAnimationSystem;

// Every bone exists and sits where its name hash puts it.
class CFuzzConstraintTarget final : public IConstraintTarget
{
public:
    bool AddGain(uint32_t, float) override { return true; }
    int FindBone(uint32_t nameHash) const override { return static_cast<int>(nameHash % 3); }
    void GetBone(int bone, CQuaternion& rotation, CVector3f& translation, CVector3f& scale) const override
    {
        rotation = CQuaternion(0.0f, 0.0f, 0.0f, 1.0f);
        translation = CVector3f(static_cast<float>(bone), 1.0f, 0.0f);
        scale = CVector3f(1.0f, 1.0f, 1.0f);
    }
    void BlendBone(int, const CQuaternion&, const CVector3f&, const CVector3f&, float) override {}
};

void CheckPlug(const CConstraintBase& constraint, const CPlug& plug, int32_t slots, int peerPlugs)
{
    FUZZ_CHECK(plug.own_slot >= 0 && plug.own_slot < slots);
    if (!plug.IsConnected())
        return;
    FUZZ_CHECK(constraint.GetBox(plug.peerBox) != nullptr);
    FUZZ_CHECK(plug.peerPlug >= 0 && plug.peerPlug < peerPlugs);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    CAnimationScript script;
    NLibrary::CRamStream stream(static_cast<const void*>(data), size, "fuzz.acsb");
    if (!script.Load(stream))
        return 0;
    for (size_t index = 0; index < script.GetConstraintCount(); ++index)
    {
        const CConstraintBase* constraint = script.GetConstraint(index);
        FUZZ_CHECK(constraint != nullptr);
        FUZZ_CHECK(constraint->boxes.count <= CConstraintBase::kMaxBoxes);
        const int32_t slots = constraint->last_slot + 1;
        for (int32_t handle : constraint->boxes)
        {
            const CBoxBase* box = constraint->GetBox(handle);
            FUZZ_CHECK(box != nullptr && GetBoxType(box->type_id) != nullptr);
            for (const CPlug& plug : box->in_plugs)
            {
                CheckPlug(*constraint, plug, slots, CBoxBase::kOutPlugs);
                // An input reads a box that is evaluated before it.
                if (plug.IsConnected() && constraint->kind == CConstraintBase::kAim)
                    FUZZ_CHECK(plug.read_slot >= 0 && plug.read_slot < slots);
            }
            for (const CPlug& plug : box->out_plugs)
                CheckPlug(*constraint, plug, slots, CBoxBase::kInPlugs);
        }
    }
    CFuzzConstraintTarget target;
    CConstraintRunner runner;
    runner.Run(script, 0.5f, 1.0f, target);
    return 0;
}
