#pragma once
#include "Base/Vector.h"
#include "Game/Equipment/Item/Item.h"
#include "Game/Equipment/Item/ZoomHelper.h"

#include <cstdint>

struct SPfxRay;
struct SPfxRayResult;

// What the range finder's rays meet: the running physics world by default,
// a scripted one in tests.
class IRangeProbe
{
public:
    virtual ~IRangeProbe() = default;
    // The nearest hit from the ray's origin over [0, length].
    virtual bool CastRay(const SPfxRay& ray, float length, SPfxRayResult& result) const = 0;
    // Bit 5 marks a surface that projectiles (and the finder) pass through.
    virtual uint32_t GetMaterialWord(const SPfxRayResult& result) const = 0;
};

// Optics held in both hands. Raised to the eye they zoom; with a range finder
// they measure, at a fixed interval, the distance to what the view centres on
// and mark that point on the GPS device's map on a fire press.
class CBinoculars : public CItem
{
    GAMEOBJECT_IDENTITY("CBinoculars", "CBinoculars", CItem)
    int32_t GetUpdatePriority() const override { return kHeldItemUpdatePriority; }

    static constexpr float kPassThroughSkip = 1.0f;
    static constexpr int32_t kMaxRays = 3;
    static constexpr uint32_t kPassThroughBit = 0x20;

    void Setup(int32_t itemIndex, const CPropertyContainer& settings) override;
    void ProcessInput(float value, CGameCharacter* character, Input::CInputActionMap* inputMap) override;
    void Equip(int32_t attachPoint) override;
    void Unequip(int32_t attachPoint) override;
    bool IsZooming(bool& usesOverlay) const override;
    float GetZoomFactor() const override { return m_zoom.GetCurrentZoom(); }
    std::string GetZoomOverlay() const override { return m_zoom.GetOverlayId(); }
    bool UpdateHeldItem(float dt, bool showWhenDisabled) override;
    void FollowHolder() override { FollowHolderAttachBone(m_equipAttachPoint); }
    const uint32_t* GetAnimModifier() const override { return &m_animModifier; }
    int32_t GetObjectCategory() const override { return 10; }

    // One step of the range finder from the current camera.
    void RangeCheck(float dt);
    // The same from a given eye along a unit view direction.
    void RangeCheck(float dt, const CVector3f& origin, const CVector3f& direction, const IRangeProbe& probe);

    // The range finder's last distance in metres; -1 when it found nothing.
    float GetRange() const { return m_range; }
    void SetRange(float metres) { m_range = metres; }
    const CVector3f& GetRangePoint() const { return m_rangePoint; }
    bool HasRangeFinder() const { return m_rangeFinder; }
    float GetMaxRange() const { return m_maxRange; }
    float GetRangeCheckInterval() const { return m_rangeCheckInterval; }
    CZoomHelper& Zoom() { return m_zoom; }
    // Null measures in the running physics world.
    void SetRangeProbe(const IRangeProbe* probe) { m_probe = probe; }

private:
    void ReadSettings(const CPropertyContainer& settings);

    CZoomHelper m_zoom;
    int32_t m_equipAttachPoint = 0;
    uint32_t m_animModifier = 0;
    float m_rangeCheckInterval = 1.0f;
    float m_rangeCheckTimer = 0.0f;
    float m_maxRange = 1500.0f;
    float m_range = -1.0f;
    CVector3f m_rangePoint;
    bool m_rangeFinder = false;
    const IRangeProbe* m_probe = nullptr;
};

// The physics world's rays with the finder's filter options.
class CGameRangeProbe final : public IRangeProbe
{
public:
    bool CastRay(const SPfxRay& ray, float length, SPfxRayResult& result) const override;
    uint32_t GetMaterialWord(const SPfxRayResult& result) const override;
};

// Shared by the optics items: the frame time, or a sliver while paused so
// that held zoom keys still move.
float OpticsFrameTime();
