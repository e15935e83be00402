/*
 * Loads script bytes through the game's own CAnimationScript and appends a readable account of the
 * result to the caller's string. Boxes, names and weight keys are reached through handles, which
 * the script and its CBoxMemory resolve. The output string is not cleared first, so several
 * scripts can be described into one text.
 */
#include "AnimScriptPrint.h"

#include "Base/Stream.h"
#include "Game/Animation/AnimationScript.h"
#include "Game/Animation/Constraints/Box.h"
#include "Game/Animation/Constraints/BoxMemory.h"
#include "Game/Animation/Constraints/Constraint.h"

#include <cstdio>

namespace NAnimScript
{
namespace
{
// Prefers the box's own id. Without one it falls back to the type name, with the box's name in
// brackets if there is one: type T and name Hip give "T(Hip)". An unknown type shows as "?".
std::string BoxLabel(const NAnimationSystem::CBoxMemory& memory, const NAnimationSystem::CBoxBase& box)
{
    const std::string& id = memory.GetText(box.id);
    if (!id.empty())
        return id;
    const NAnimationSystem::SBoxType* type = NAnimationSystem::GetBoxType(box.type_id);
    std::string label = type ? type->name : "?";
    const std::string& bone = memory.GetText(box.name);
    if (!bone.empty())
        label += "(" + bone + ")";
    return label;
}
} // namespace

bool DescribeScript(const std::string& bytes, const std::string& name, std::string& out)
{
    NLibrary::CRamStream stream(bytes.data(), bytes.size(), name);
    NAnimationSystem::CAnimationScript script;
    if (!script.Load(stream))
    {
        // The refusal is written to the output too, so a caller can print the text whatever the
        // result.
        out += name + ": refused: no readable binary property file\n";
        return false;
    }
    const NAnimationSystem::CBoxMemory& memory = script.GetMemory();
    for (size_t index = 0; index < script.GetConstraintCount(); ++index)
    {
        const NAnimationSystem::CConstraintBase& constraint = *script.GetConstraint(index);
        const std::vector<NAnimationSystem::SCurveKey>* weights = memory.GetKeys(constraint.weight_keys);
        char line[256];
        // last_slot is an index, so the count is one more: 4 means five slots, and -1 means none.
        // A constraint without a key list counts as zero weight keys.
        std::snprintf(line, sizeof(line), "constraint '%s' %s: %d boxes, %d slots, %zu weight keys\n",
                      constraint.GetName().c_str(), constraint.kind == 1 ? "aim" : "relation",
                      constraint.boxes.count, constraint.last_slot + 1,
                      weights ? weights->size() : size_t{0});
        out += line;
        out += "  order:";
        for (int32_t handle : constraint.boxes)
            out += " " + BoxLabel(memory, *constraint.GetBox(handle));
        out += "\n";
    }
    // Reports do not change the result: a script that loaded with complaints still returns true.
    for (const std::string& report : script.GetReports())
        out += "  report: " + report + "\n";
    return true;
}
} // namespace NAnimScript
