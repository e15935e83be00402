#pragma once
#include "Base/Matrix.h"
#include "Base/Vector.h"
#include "Game/World/GameObject.h"

#include <memory>

struct STarget;

// A placed point the player's aim assistance may lock onto: it offers its
// position to the target system on behalf of its parent object.
class CAimTarget : public CGameObject
{
    GAMEOBJECT_IDENTITY("CAimTarget", "CAimTarget", CGameObject)

    CAimTarget();
    ~CAimTarget() override;
    CAimTarget(const CAimTarget&) = delete;
    CAimTarget& operator=(const CAimTarget&) = delete;

    // "world": the placement; its translation is the aim point.
    void SetProperties(const CPropertyContainer& node) override;
    // Registers the record once.
    void PostLoad() override;
    bool NeedsUpdate() const override { return false; }
    void SetTransform(const CMatrix4f& matrix) override;
    bool GetTransform(CMatrix4f& matrix) const override;

    const CVector3f& GetAimPoint() const { return m_aimPoint; }
    const STarget* GetTarget() const { return m_target.get(); }

private:
    CMatrix4f m_world;
    CVector3f m_aimPoint{0.0f, 0.0f, 0.0f};
    std::unique_ptr<STarget> m_target;
};
