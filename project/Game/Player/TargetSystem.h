#pragma once
#include "Base/AppSystem.h"
#include "Base/Vector.h"

#include <cstdint>
#include <memory>
#include <vector>

class CGameObject;

// Something the player can aim at: its owner and the position the target
// follows, which the owner keeps up to date.
struct STarget
{
    STarget(const std::weak_ptr<CGameObject>& targetOwner, uint32_t targetKind, const CVector3f* followed)
        : owner(targetOwner), kind(targetKind), position(followed)
    {
    }
    std::weak_ptr<CGameObject> owner;
    uint32_t kind = 0;
    const CVector3f* position = nullptr;
};

// Keeps the targets the player can aim at. Records are not owned: their
// owners remove them before they go.
class CTargetSystem : public IAppSystem, public CSingle<CTargetSystem>
{
public:
    const char* GetName() const override { return "CTargetSystem"; }

    // Once per record.
    void AddTarget(STarget* target);
    void RemoveTarget(STarget* target);
    bool HasTarget(const STarget* target) const;
    size_t GetTargetCount() const { return m_targets.size(); }

private:
    std::vector<STarget*> m_targets;
};
