#pragma once
#include "Base/Matrix.h"
#include "Base/Vector.h"
#include "Game/World/GameObject.h"
#include "GameSystem/Resources/InstanceCollection.h"

#include <cstdint>
#include <string>
#include <vector>

// A ring target of a shooting range: rings innermost first, each as wide as
// its data says. Impacts inside the rings score while the player is inside a
// target or archery range.
class CShootingRangeTarget : public CGameObject, public CCollection<CShootingRangeTarget>
{
    GAMEOBJECT_IDENTITY("CShootingRangeTarget", "CShootingRangeTarget", CGameObject)

    // The lookup3 key of the display name; the data carries only the hash.
    static constexpr uint32_t kDisplayNameKey = 0xb54432beu;

    struct SRing
    {
        int32_t points = 0;
        float width = 0.0f;
    };

    void SetProperties(const CPropertyContainer& node) override;
    bool GetTransform(CMatrix4f& matrix) const override;
    // Each ring's outer edge as a white circle in the face's plane.
    void DebugRender(CRenderContext* context) override;

    // Every projectile impact point; true when a target scored it.
    static bool ScoreImpact(const CVector3f& point);
    // The same with the player's range state given.
    static bool ScoreImpact(const CVector3f& point, bool playerInRange);
    // The ring's points on the HUD; no target shows the zero text.
    static void ShowPoints(const CShootingRangeTarget* target, const SRing* ring);
    // The ring an impact at that point scores, or null.
    const SRing* RingAt(const CVector3f& point) const;

    const std::vector<SRing>& GetRings() const { return m_rings; }
    const std::string& GetDisplayName() const { return m_displayName; }
    float GetTotalWidth() const;

private:
    std::vector<SRing> m_rings;
    CMatrix4f m_world;
    std::string m_displayName;
};
