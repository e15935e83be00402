#pragma once
#include "Base/Vector.h"
#include "platform/Physics/PhysicsTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

class CPhysicsSystem;
namespace NPlatform
{
class CPhysicsBody;
class CPhysicsGhost;
class CPhysicsObject;
} // namespace NPlatform

// One surface the character touches, as a plane through the contact point;
// physics coordinates.
struct SPfxSurfaceConstraint
{
    CVector3f normal{0.0f, 1.0f, 0.0f}; // away from the surface
    CVector3f position;
    float distance = 0.0f;
    CVector3f velocity; // of the surface at the point
    float staticFriction = 0.0f;
    float dynamicFriction = 0.0f;
    NPlatform::CPhysicsObject* object = nullptr;
    // A walkable surface within the keep-contact tolerance: the character is
    // drawn onto it rather than left hovering when it moves along it.
    bool keepContact = false;
};

enum EPfxSupportedState : int32_t
{
    E_PFX_UNSUPPORTED = 0,
    E_PFX_SLIDING = 1,
    E_PFX_SUPPORTED = 2,
};

// What a support check found along its direction.
struct SPfxSurfaceInfo
{
    int32_t supportedState = E_PFX_SUPPORTED;
    CVector3f normal{0.0f, 1.0f, 0.0f};
    CVector3f velocity;
};

// Told of what the proxy meets, on the thread that moves it.
class IPfxCharacterProxyListener
{
public:
    virtual ~IPfxCharacterProxyListener() = default;
    // A surface of an object the proxy was not touching before.
    virtual void OnContactAdded(const SPfxSurfaceConstraint& contact) { (void)contact; }
    // An object the proxy no longer touches.
    virtual void OnContactRemoved(NPlatform::CPhysicsObject* object) { (void)object; }
    // Every surface a support check finds under the character.
    virtual void OnSupportContact(const SPfxSurfaceConstraint& contact) { (void)contact; }
    // Before the solver: the surfaces it will respect, frictions editable.
    virtual void ProcessConstraints(std::vector<SPfxSurfaceConstraint>& constraints) { (void)constraints; }
    // The impulse the character is about to give a moving body; editable.
    virtual void OnObjectInteraction(NPlatform::CPhysicsBody& body, CVector3f& impulse,
                                     const CVector3f& position)
    {
        (void)body;
        (void)impulse;
        (void)position;
    }
};

struct SPfxCharacterProxySettings
{
    float dynamicFriction = 0.0f;
    float staticFriction = 0.0f;
    float keepDistance = 0.05f;
    float keepContactTolerance = 0.1f;
    float contactAngleSensitivity = 10.0f;
    int userPlanes = 4;
    float maxCharacterSpeedForSolver = 10.0f;
    float characterStrength = 5000.0f;
    float characterMass = 0.0f;
    float penetrationRecoverySpeed = 1.0f;
    int maxCastIterations = 10;
    float maxSlope = 1.5707964f;
    CVector3f up{0.0f, 1.0f, 0.0f};
};

// A kinematic character: a shape phantom moved by velocity, sliding along
// the surfaces it meets. Each surface keeps a friction of its own, which
// listeners may change before the solver runs. Positions are physics
// coordinates; moving the phantom takes the world lock.
class CPfxCharacterProxy
{
public:
    CPfxCharacterProxy(CPhysicsSystem& system, std::shared_ptr<NPlatform::CPhysicsGhost> phantom,
                       const SPfxCharacterProxySettings& settings);

    CVector3f GetPosition() const;
    void SetPosition(const CVector3f& position);
    const CVector3f& GetLinearVelocity() const { return m_velocity; }
    void SetLinearVelocity(const CVector3f& velocity) { m_velocity = velocity; }
    const SPfxCharacterProxySettings& GetSettings() const { return m_settings; }
    const std::shared_ptr<NPlatform::CPhysicsGhost>& GetPhantom() const { return m_phantom; }
    void SetPhantom(std::shared_ptr<NPlatform::CPhysicsGhost> phantom) { m_phantom = std::move(phantom); }

    // Supported when a walkable surface holds the character against the
    // direction, sliding when only steeper ones do, unsupported otherwise.
    void CheckSupport(const CVector3f& direction, SPfxSurfaceInfo& out);
    // Moves the phantom by the velocity over dt, sliding along surfaces;
    // without collisions it goes straight through them.
    void Integrate(float dt);
    void SetCollisionsEnabled(bool enabled) { m_collisionsEnabled = enabled; }
    bool AreCollisionsEnabled() const { return m_collisionsEnabled; }

    // Not owned; they must leave before they go.
    void AddListener(IPfxCharacterProxyListener* listener);
    void RemoveListener(IPfxCharacterProxyListener* listener);

    // The velocity closest to v that keeps every surface at the keep
    // distance over dt; frictions act on the surfaces that push back.
    CVector3f Solve(const std::vector<SPfxSurfaceConstraint>& constraints, const CVector3f& v,
                    float dt) const;

private:
    std::vector<SPfxSurfaceConstraint> Gather(const CVector3f& at) const;
    // The surfaces the support check found, if it was the last thing to
    // look and the proxy has neither moved nor turned, nor the world stepped
    // or gained or lost an object, since; null otherwise.
    std::vector<SPfxSurfaceConstraint>* GatheredForSupport(const CVector3f& at);
    void UpdateManifold(const std::vector<SPfxSurfaceConstraint>& constraints);
    void PushBodies(const std::vector<SPfxSurfaceConstraint>& constraints, const CVector3f& before, float dt);

    CPhysicsSystem& m_system;
    std::shared_ptr<NPlatform::CPhysicsGhost> m_phantom;
    SPfxCharacterProxySettings m_settings;
    CVector3f m_velocity;
    std::vector<NPlatform::CPhysicsObject*> m_manifold;
    std::vector<IPfxCharacterProxyListener*> m_listeners;
    bool m_collisionsEnabled = true;
    // The support check's surfaces, which the integration that follows it
    // in the same update takes instead of gathering the same ones again.
    struct SSupportGather
    {
        bool valid = false;
        NPlatform::SPhysicsTransform transform;
        const void* shape = nullptr;
        uint64_t changes = 0;
        std::vector<SPfxSurfaceConstraint> constraints;
    };
    SSupportGather m_supportGather;
};
