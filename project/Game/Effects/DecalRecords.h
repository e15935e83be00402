#pragma once
#include <vector>

class CVector3f;
struct SGameModelInstance;

// Which model records a decal at a point is cut into: the one choice of
// bullet holes, blood and wounds. A record refuses decals by its flag
// SGameModelInstance::kNoDecals; one drawn in the first-person passes takes
// none either. Main thread.
namespace NDecalRecords
{
// A struck object's decal goes on its own record, when it has one that
// takes decals.
void AddStruck(SGameModelInstance* record, std::vector<SGameModelInstance*>& out);
// Without a struck object: each of the records near the point whose box
// holds it (min <= p < max) and that takes decals.
void AddNear(const std::vector<SGameModelInstance*>& near, const CVector3f& point,
             std::vector<SGameModelInstance*>& out);
// The records every model collection holds near the point (the model
// manager's decal query); none without a manager.
void GatherNear(const CVector3f& point, std::vector<SGameModelInstance*>& out);
} // namespace NDecalRecords
