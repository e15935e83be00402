/*
 * Loads, saves and instantiates breakable physics files on top of the rigid-body builder. On
 * loading, the damage structure is looked up by name, its keys are checked, and its object index
 * is kept in m_partList; on saving, that index is published again under the same name.
 * CreateInstance takes the body from the base class, wraps it in a CPfxBreakable and then fills in
 * the parts. The AI data helpers are separate and run when a derived builder calls them.
 */
#include "Physics/PfxBreakableBuilder.h"

#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "Physics/PfxBreakable.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/VehicleSetup.h"
#include "platform/Physics/PhysicsObjects.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace
{
// Copies as many bytes as the stored transform holds, so both matrices must keep the same element
// order and float type.
CMatrix4f PartTransform(const NPlatform::SPhysicsTransform& t)
{
    CMatrix4f m;
    std::memcpy(m.m, t.m, sizeof t.m);
    return m;
}
} // namespace

// The base class extracts first. A missing structure, or one stored as another record type, leaves
// m_partList unset and the file loads as a plain body.
void CPfxBreakableBuilder::DoExtractObjects()
{
    CPfxRigidBodyBuilder::DoExtractObjects();
    const SPfxVariant* variant = FindNamedObject(kPfxDamageStructureName);
    if (!variant || !std::holds_alternative<SPfxPartListRecord>(GetContents().objects[variant->object].record))
        return;
    std::string error;
    if (!CheckPfxPartKeys(GetContents(), error))
    {
        DebugPrintf("CPfxBreakableBuilder: %s\n", error.c_str());
        // A failed key check does not fail the load itself; the flag makes CreateInstance return
        // null later.
        m_refused = true;
        return;
    }
    m_partList = variant->object;
}

void CPfxBreakableBuilder::DoInsertObjects()
{
    CPfxRigidBodyBuilder::DoInsertObjects();
    // The name test makes a repeated save harmless: the second call finds the variant from the
    // first and adds nothing.
    if (m_partList == kPfxNoObject || m_partList >= GetContents().objects.size() ||
        FindNamedObject(kPfxDamageStructureName))
        return;
    GetContents().variants.push_back({kPfxDamageStructureName, kPfxPartListClass, m_partList});
}

// A record of another type under this name is ignored, and the data already held stays.
void CPfxBreakableBuilder::ExtractAiData()
{
    const SPfxVariant* variant = FindNamedObject(kPfxAiDataName);
    if (!variant)
        return;
    if (const auto* record = std::get_if<SPfxAiDataRecord>(&GetContents().objects[variant->object].record))
        m_aiData = pfxAiData::FromRecord(*record);
}

void CPfxBreakableBuilder::InsertAiData()
{
    if (!m_aiData || FindNamedObject(kPfxAiDataName))
        return;
    // The object is added first because the variant refers to it by index.
    const uint32_t index = AddObject(m_aiData->ToRecord());
    GetContents().variants.push_back({kPfxAiDataName, kPfxAiDataClass, index});
}

void CPfxBreakableBuilder::InitHeader(uint8_t (&header)[kPfxHeaderSize]) const
{
    InitPfxHeader(header, E_PFX_BREAKABLE);
}

void CPfxBreakableBuilder::FillParts(CPfxBreakable& breakable)
{
    if (m_partList == kPfxNoObject)
        return;
    const SPfxContents& contents = GetContents();
    // std::get throws on a record of another type; for a loaded file DoExtractObjects has already
    // tested this one.
    const auto& list = std::get<SPfxPartListRecord>(contents.objects[m_partList].record);
    // The base builder's memo is reused so that a stored shape can resolve to the same object here
    // as in the body. The owner search below compares shape pointers and depends on that.
    auto& memo = GetShapeMemo();
    // One description per stored object, shared by the parts that point to it.
    std::map<uint32_t, std::shared_ptr<const SPfxPartDesc>> descs;
    const auto descOf = [&](uint32_t index) {
        auto found = descs.find(index);
        if (found != descs.end())
            return found->second;
        const auto& record = std::get<SPfxPartResourceRecord>(contents.objects[index].record);
        auto desc = std::make_shared<SPfxPartDesc>();
        desc->partId = record.partId;
        desc->pfxName = record.pfxName;
        desc->rbmName = record.rbmName;
        desc->dmgRbmName = record.dmgRbmName;
        if (record.rigidBodyPrototype != kPfxNoObject)
            desc->rigidBodyPrototype = BuildPfxRigidBody(
                contents, std::get<SPfxRigidBodyRecord>(contents.objects[record.rigidBodyPrototype].record), memo);
        if (record.constraintPrototype != kPfxNoObject)
        {
            desc->hasConstraint = true;
            desc->constraintPrototype =
                std::get<SPfxHingeRecord>(contents.objects[record.constraintPrototype].record);
        }
        for (uint32_t shape : record.childShapes)
            desc->childShapes.push_back(BuildPfxShape(contents, shape, memo));
        desc->maxHealth = record.maxHealth;
        desc->dmgHealth = record.dmgHealth;
        desc->center = CVector3f(record.center.x, record.center.y, record.center.z);
        desc->breakAt = record.breakAt;
        desc->mass = record.mass;
        desc->shouldBreak = record.shouldBreak;
        desc->isWindow = record.isWindow;
        desc->localOffset = PartTransform(record.localOffset);
        descs.emplace(index, desc);
        return std::shared_ptr<const SPfxPartDesc>(desc);
    };

    std::vector<SPfxPart> parts;
    int32_t keyOffset = -1;
    for (const SPfxPartInstanceRecord& record : list.parts)
    {
        SPfxPart part;
        part.health = record.health;
        part.parentShapeKey = record.parentShapeKey;
        part.shapeKey = record.shapeKey;
        part.alwaysActivated = record.alwaysActivated;
        part.desc = descOf(record.resource);
        for (uint32_t child : record.childParts)
            part.childParts.push_back(static_cast<int32_t>(child));
        // Tracks the highest key in use. With part keys 0, 1 and 2 it ends at 2, so in a root of
        // five children the keys 3 and 4 are extras. With no parts it stays -1 and the search
        // starts at child 0.
        keyOffset = std::max(keyOffset, static_cast<int32_t>(record.shapeKey));
        parts.push_back(std::move(part));
    }
    // List children past the parts' own belong to the part whose description holds their shape.
    std::vector<int32_t> extra;
    const NPlatform::CPhysicsShape* root = breakable.GetShape();
    const int childCount = root ? root->GetChildCount() : 0;
    for (int key = keyOffset + 1; key < childCount; ++key)
    {
        int32_t owner = -1;
        // The first part that holds the shape wins; a child found in no description is recorded as
        // -1, which keeps the entries aligned with the keys.
        for (size_t i = 0; i < parts.size() && owner < 0; ++i)
            for (const auto& shape : parts[i].desc->childShapes)
                if (shape.get() == root->GetChild(key))
                    owner = static_cast<int32_t>(i);
        extra.push_back(owner);
    }
    // The parts are moved out here, after the owner search has finished reading them.
    breakable.SetParts(std::move(parts), list.typePartMap);
    breakable.SetExtraChildren(std::move(extra), keyOffset);
}

std::shared_ptr<IPfxInstance> CPfxBreakableBuilder::CreateInstance()
{
    PROFILE_SCOPE("CPfxBreakableBuilder::CreateInstance", "HAVOK");
    bool marker = false;
    // A refused file skips TakeLastBody and ends in the same null result as a missing body or
    // physics system.
    std::shared_ptr<NPlatform::CPhysicsBody> body = m_refused ? nullptr : TakeLastBody(marker);
    CPhysicsSystem* system = CPhysicsSystem::GetInstance();
    if (!body || !system)
    {
        DebugPrintf("CPfxBreakableBuilder::CreateInstance can not create Instance\n");
        return nullptr;
    }
    auto breakable = MakePfxInstance<CPfxBreakable>(*system, body, MakeDataCache(*this));
    if (marker)
        body->SetProperty(kPfxPropertyMarker, nullptr);
    // Runs on the finished instance because it reads the breakable's shape to find the extra
    // children.
    FillParts(*breakable);
    return breakable;
}
