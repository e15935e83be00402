#pragma once
#include "Physics/PfxBreakable.h"
#include "Base/PropertyContainerFwd.h"

#include <cstdint>
#include <memory>
#include <vector>

class CPfxShapePhantomInstance;
class pfxAiData;

// What places damage zones: the wheel poses of a wheeled vehicle's kit
// instance, in physics coordinates.
class IPfxWheelPoses
{
public:
    virtual ~IPfxWheelPoses() = default;
    virtual void GetWheelTransform(int wheel, CVector3f& position, CMatrix4f& rotation) const = 0;
};

// A small sphere that follows a point of the vehicle (a wheel) with hit
// points of its own, so that a shot can destroy a tyre.
struct SPfxDamageZone
{
    static constexpr int32_t kHitPoints = 80;
    static constexpr int32_t kHealth = 500;

    std::shared_ptr<CPfxShapePhantomInstance> phantom;
    CVector3f offset; // chassis space
    int32_t hitPoints = kHitPoints;
    int32_t health = kHealth;
    int32_t maxHealth = kHealth;
};

// The base of every vehicle: a breakable chassis with damage zones, AI
// driving data and the deactivation switch of a driver getting in and out.
class CPfxVehicle : public CPfxBreakable
{
public:
    CPfxVehicle(CPhysicsSystem& system, std::shared_ptr<NPlatform::CPhysicsBody> chassis,
                std::shared_ptr<CDataCacheWrapper> cache);
    ~CPfxVehicle() override;

    bool IsOfType(int32_t code) const override
    {
        return code == E_PFX_VEHICLE || code == E_PFX_BREAKABLE || code == E_PFX_RIGID_BODY;
    }
    void AddToWorld() override;
    void RemoveFromWorld() override;
    float GetKindScalar() const override { return 4000.0f; }
    using CPfxBreakable::OnHit;
    void OnHit(int32_t damageA, const SPfxRayResult* hit, int32_t damageB, bool propagate) override;
    void ApplyDamage(int32_t kind, int32_t amount) override;

    // The kinds' slots.
    virtual void ExchangePhysics(IPfxInstance& other) { (void)other; }
    virtual bool IsInWater() const { return false; }
    virtual void ReservedVehicleSlot() {}
    virtual void OnEnter();
    virtual void OnExit();
    virtual void ResetDeactivator();
    virtual void OnPhysicsStep(float dt) { (void)dt; }
    virtual void OnZoneDestroyed(int32_t zone) { (void)zone; }

    // Reads the chassis' velocity and keeps it.
    CVector3f& GetLinearVelocity(CVector3f& out);
    const CVector3f& GetCachedLinearVelocity() const { return m_linearVelocity; }
    void CreateDamageZones(int count, const CVector3f* centres, const float* radii);
    int32_t FindZone(const NPlatform::CPhysicsShape* shape) const;
    void UpdateDamageZones(const IPfxWheelPoses& vehicle);
    void ReadAiModule(const CPropertyContainer& setup);
    void SetAiData(std::shared_ptr<pfxAiData> data) { m_aiData = std::move(data); }
    const std::shared_ptr<pfxAiData>& GetAiData() const { return m_aiData; }
    std::vector<SPfxDamageZone>& GetZones() { return m_zones; }
    const std::vector<SPfxDamageZone>& GetZones() const { return m_zones; }
    // The zone a damage kind picks among n zones; it may lie past them.
    static int32_t ZoneOfKind(int32_t kind, int32_t count);

private:
    std::vector<SPfxDamageZone> m_zones;
    CVector3f m_linearVelocity;
    std::shared_ptr<pfxAiData> m_aiData;
};
