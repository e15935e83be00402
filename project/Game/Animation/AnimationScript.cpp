/*
 * Reads a binary property file into a list of constraints for one animation and serves them by
 * index. Load walks the children of the root object and passes each to ReadConstraint, which
 * builds a constraint in the box memory and keeps its handle. The memory is shrunk once the last
 * child is read, and GetConstraint later turns a handle back into a pointer.
 */
#include "Game/Animation/AnimationScript.h"

#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Animation/Constraints/BoxMemory.h"
#include "Game/Animation/Constraints/Constraint.h"

namespace NAnimationSystem
{
namespace
{
using CScriptFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;
}

CAnimationScript::CAnimationScript() : m_memory(std::make_unique<CBoxMemory>()) {}

CAnimationScript::~CAnimationScript() = default;

std::shared_ptr<IResource> CAnimationScript::CreateResource(const std::string& name, const void* data,
                                                            uint32_t size)
{
    PROFILE_SCOPE("CAnimationScript::CreateResource", "ANIMATION");
    IAnimationManager* manager = IAnimationManager::GetInstance();
    if (!manager)
        return nullptr;
    return manager->GetAnimationScriptFromStream(name, data, size);
}

const CConstraintBase* CAnimationScript::GetConstraint(size_t index) const
{
    if (index >= m_constraints.size())
        return nullptr;
    return m_memory->Get<CConstraintBase>(m_constraints[index]);
}

const std::vector<std::string>& CAnimationScript::GetReports() const { return m_memory->GetReports(); }

bool CAnimationScript::Load(NLibrary::CStream& stream)
{
    if (!stream.IsOpen())
        return false;
    CPropertyContainer root;
    CScriptFile file;
    if (!file.LoadBinary(stream, root))
    {
        DebugPrintf("CAnimationScript: %s is no readable binary property file\n", stream.GetName().c_str());
        return false;
    }
    const CPropertyContainer& constraints = std::as_const(root).GetChild(CPropertyContainer::MakeKey("root"));
    m_constraints.reserve(constraints.CountChildren());
    for (auto position = constraints.FirstChild(); position != constraints.End();
         position = constraints.NextChild(position))
        ReadConstraint(&constraints.ChildAt(position));
    // Shrink has to follow the last Create. The list holds handles and not pointers, and
    // GetConstraint resolves them afresh on each call.
    m_memory->Shrink();
    return true;
}

// The pointer is declared void but must lead to a CPropertyContainer, as Load passes it; the cast
// does not check the type.
void CAnimationScript::ReadConstraint(const void* source)
{
    const CPropertyContainer& description = *static_cast<const CPropertyContainer*>(source);
    std::string className;
    if (!description.GetString(CPropertyContainer::MakeKey("class"), className))
        return;
    // Relation is the starting value, so the test for constraint_relation below has nothing to
    // set. A description with another class, or with none, is skipped without a report.
    CConstraintBase::EKind kind = CConstraintBase::kRelation;
    if (className == "constraint_aim")
        kind = CConstraintBase::kAim;
    else if (className != "constraint_relation")
        return;
    const int32_t handle = m_memory->Create<CConstraintBase>();
    if (handle == CBoxMemory::kNoHandle)
    {
        m_memory->Report("Animation script: box memory full, a %s skipped", className.c_str());
        return;
    }
    CConstraintBase& constraint = *m_memory->Get<CConstraintBase>(handle);
    // The memory and the kind are set before SetProperties and AssignValueSlots run, so both can
    // rely on them. The handle joins the list last, when the constraint is complete.
    constraint.memory = m_memory.get();
    constraint.kind = kind;
    constraint.SetProperties(description);
    constraint.AssignValueSlots();
    m_constraints.push_back(handle);
}
} // namespace NAnimationSystem
