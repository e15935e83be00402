/*
 * Picks the model records a decal is cut into and appends them to the caller's list, which is not
 * cleared here. A struck record is judged by its flags alone, nearby ones also by their world box,
 * and for the walk over collections the choice is left to the model instance manager.
 */
#include "Game/Effects/DecalRecords.h"

#include "Base/Vector.h"
#include "Graphics/ModelCollection.h"
#include "Graphics/ModelInstanceManager.h"

namespace
{
constexpr uint8_t kRefusedOnObjects = SGameModelInstance::kNoDecals | SGameModelInstance::kFirstPerson;

bool RecordBoxHolds(const SGameModelInstance& record, const CVector3f& point)
{
    const float p[3] = {point.x, point.y, point.z};
    // The upper bound is open, so a point on a face shared by two boxes belongs to one: of 0..1
    // and 1..2, x = 1 falls in the second.
    for (int axis = 0; axis < 3; ++axis)
        if (!(record.worldMin[axis] <= p[axis] && p[axis] < record.worldMax[axis]))
            return false;
    return true;
}
} // namespace

namespace NDecalRecords
{
void AddStruck(SGameModelInstance* record, std::vector<SGameModelInstance*>& out)
{
    if (record && (record->flags & kRefusedOnObjects) == 0)
        out.push_back(record);
}

void AddNear(const std::vector<SGameModelInstance*>& near, const CVector3f& point,
             std::vector<SGameModelInstance*>& out)
{
    for (SGameModelInstance* record : near)
        if (record && (record->flags & SGameModelInstance::kNoDecals) == 0 && RecordBoxHolds(*record, point))
            out.push_back(record);
}

void GatherNear(const CVector3f& point, std::vector<SGameModelInstance*>& out)
{
    CModelInstanceManager* models = CModelInstanceManager::GetInstance();
    if (!models)
        return;
    for (CModelCollection* collection = CModelCollection::GetFirst(); collection;
         collection = collection->GetNext())
        models->ForEachDecalTarget(*collection, point, out);
}
} // namespace NDecalRecords
