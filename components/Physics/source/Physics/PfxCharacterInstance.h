#pragma once
#include "Base/Quaternion.h"
#include "Physics/PfxCharacter.h"
#include "Physics/PfxCharacterProxy.h"
#include "Physics/PfxInstance.h"

#include <memory>

class CPhysicsSystem;
namespace NPlatform
{
class CPhysicsGhost;
class CPhysicsObject;
class CPhysicsShape;
} // namespace NPlatform

// The three stances' capsules: radius and end points relative to the
// character's reference point; a transformed stance turns with the character.
struct SPfxCharacterShapes
{
    float radius[3] = {0.4f, 0.4f, 0.3f};
    CVector3f first[3];
    CVector3f second[3];
    bool transformed[3] = {false, false, false};
};

// What the character system asks of one update: a world velocity and the
// jump and fly requests.
struct SPfxCharacterInput
{
    CVector3f velocity;
    bool jump = false;
    bool fly = false;
};

enum EPfxCharacterState : int32_t
{
    E_PFX_STATE_ON_GROUND = 0,
    E_PFX_STATE_JUMPING = 1,
    E_PFX_STATE_IN_AIR = 2,
    E_PFX_STATE_FLYING = 4,
};

// On ground, jumping, in air and flying: turns the wanted velocity into the
// proxy's velocity, within each state's gain and the limits.
class CPfxCharacterStateMachine
{
public:
    struct SInput
    {
        bool jump = false;
        bool fly = false;
        CVector3f inputVelocity;
        CVector3f up{0.0f, 1.0f, 0.0f};
        CVector3f forward{0.0f, 0.0f, 1.0f};
        bool supported = true;
        CVector3f surfaceNormal{0.0f, 1.0f, 0.0f};
        CVector3f surfaceVelocity;
        float dt = 1.0f / 60.0f;
        float invDt = 60.0f;
        CVector3f position;
        CVector3f velocity;
        CVector3f gravity{0.0f, -9.82f, 0.0f};
    };

    CVector3f Update(const SInput& input);
    EPfxCharacterState GetState() const { return m_state; }

    // The context's limits.
    float maxLinearAcceleration = 625.0f;
    float maxLinearVelocity = 20.0f;
    float gain = 1.0f;

private:
    CVector3f OnGround(const SInput& input) const;
    CVector3f InAir(const SInput& input) const;
    CVector3f Jump(const SInput& input) const;

    EPfxCharacterState m_state = E_PFX_STATE_ON_GROUND;
};

// Every walking character's body: a capsule phantom moved by a kinematic
// proxy in the character's own system group, driven by the state machine.
class CPfxCharacterInstance : public IPfxInstance
{
public:
    static constexpr float kGravityY = -9.82f;
    static constexpr float kFootOffset = 0.1f;      // the reference point stands this high
    static constexpr uint32_t kTriggerKey = 0x1300; // phantoms that characters may enter
    static constexpr float kSurfaceVelocityDecay = 0.1f;

    // The transform is taken as physics coordinates; outside the world.
    CPfxCharacterInstance(CPhysicsSystem& system, IPfxCharacter* owner, const CMatrix4f& transform,
                          const SPfxCharacterShapes& shapes, bool stickToGround);
    ~CPfxCharacterInstance() override;

    int32_t GetType() const override { return E_PFX_CHARACTER; }
    bool IsOfType(int32_t code) const override { return code == E_PFX_CHARACTER; }
    void AddToWorld() override;
    void RemoveFromWorld() override;
    void SetPosition(float x, float y, float z) override;
    void GetClosestPoint(CVector3f& out, const CVector3f& point) const override;
    uint32_t GetSystemGroup() const override { return m_systemGroup; }
    // Rotation from the orientation; translation the feet in world positions.
    void GetTransform(CMatrix4f& out, bool addOrigin) const override;

    void Update(const SPfxCharacterInput& input, float dt);
    void SetVelocity(const CVector3f& velocity);
    void SetOrientation(const CMatrix4f& rotation);
    void SetStance(int stance);
    // The phantom's filter word (system group in the high 16 bits, layer in
    // the low five); a phantom in the world is re-filtered at once.
    uint32_t GetCollisionFilterInfo() const;
    void SetCollisionFilterInfo(uint32_t info);

    bool IsPhantomInWorld() const;
    // While set the proxy passes through everything. During a step the
    // change waits for the physics system's flush.
    void SetNoCollision(bool on);
    bool IsNoCollision() const { return !m_proxy->AreCollisionsEnabled(); }
    // The body the character last stood on, null when none.
    NPlatform::CPhysicsObject* GetSupportObject() const;
    void ClearSupportObject();
    int GetStance() const { return m_stance; }
    const SPfxSurfaceInfo& GetSupport() const { return m_support; }
    const CVector3f& GetRememberedSurfaceVelocity() const { return m_surfaceVelocity; }
    const CQuaternion& GetOrientation() const { return m_orientation; }
    EPfxCharacterState GetState() const { return m_states.GetState(); }
    CPfxCharacterProxy& GetProxy() { return *m_proxy; }
    IPfxCharacter* GetCharacter() const { return m_character; }

private:
    class CGroundPlaneHandler;
    class CCharacterCollisionListener;
    class CTriggerFilter;

    void TurnShape();
    CVector3f FollowGround(const CVector3f& velocity, float dt) const;

    CPhysicsSystem& m_system;
    IPfxCharacter* m_character;
    bool m_stickToGround;
    CQuaternion m_orientation;
    SPfxSurfaceInfo m_support;
    SPfxCharacterShapes m_shapes;
    std::shared_ptr<NPlatform::CPhysicsShape> m_stanceShapes[3];
    std::shared_ptr<NPlatform::CPhysicsGhost> m_phantom;
    std::unique_ptr<CPfxCharacterProxy> m_proxy;
    CPfxCharacterStateMachine m_states;
    int m_stance = 0;
    std::unique_ptr<CGroundPlaneHandler> m_ground;
    std::unique_ptr<CCharacterCollisionListener> m_collisions;
    std::unique_ptr<CTriggerFilter> m_triggers;
    uint32_t m_systemGroup = 0;
    float m_gravityY = kGravityY;
    CVector3f m_surfaceVelocity;
};
