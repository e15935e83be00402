#pragma once
#include "platform/Physics/PhysicsTypes.h"

#include <atomic>
#include <memory>

class btTypedConstraint;

namespace NPlatform
{
class CPhysicsBody;
class CPhysicsWorld;
struct SJointMotorRows;

// What a joint holds; pivots and axes are given in physics coordinates from
// the bodies' placements at creation.
enum class EJointKind
{
    Fixed, // holds the bodies in their relative placement at creation
    BallSocket,
    Hinge,
    LimitedHinge,
    StiffSpring,
    LinearLimit,
    // A ball socket whose B may swing off the axis within the cone angle
    // and twist about it between the min and max angles.
    ConeTwist,
    // Only the turn about the z axis of two frames, one on each body, is
    // held between the min and max angles; the frames start as the bodies'
    // own axes and may be rewritten every step (SetAngularBases).
    AngularLimit,
};

// A rotation as a unit quaternion.
struct SPhysicsQuaternion
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;
};

// The angular motor of a cone twist or limited hinge: it turns B towards a
// target orientation against A. Each step it asks for the turning speed
// min(tau * angle / dt, proportional * angle + constant) along the error,
// keeps (1 - damping) of the joint's own relative spin, and pushes with at
// most maxForce * dt per axis. A force of 0 leaves the joint as if it had
// no motor.
struct SJointMotor
{
    float tau = 0.8f;
    float damping = 1.0f;
    float proportionalRecoveryVelocity = 5.0f;
    float constantRecoveryVelocity = 0.2f;
    float maxForce = 0.0f;
};

struct SJointDescription
{
    EJointKind kind = EJointKind::BallSocket;
    SPhysicsVector pivotA; // also the hinge's pivot
    SPhysicsVector pivotB; // stiff spring and linear limit only
    SPhysicsVector axis{1.0f, 0.0f, 0.0f};
    // Limited hinge and cone twist: radians; friction as a torque; tau
    // biases the limit.
    float minAngle = 0.0f;
    float maxAngle = 0.0f;
    float coneAngle = 0.0f;
    float maxFrictionTorque = 0.0f;
    float tau = 0.9f;
    // Linear limit: the allowed offset of pivot B from pivot A along the axis.
    float minOffset = 0.0f;
    float maxOffset = 0.0f;
};

// A joint between two bodies. Add and remove it outside the step; it leaves
// its world when it goes, and when either body leaves the world.
class CPhysicsJoint
{
public:
    enum EPriority
    {
        PRIORITY_PSI = 1,
        PRIORITY_TOI = 2,
    };

    // Null without both bodies or for an axis of zero length.
    static std::unique_ptr<CPhysicsJoint> Create(std::shared_ptr<CPhysicsBody> a,
                                                 std::shared_ptr<CPhysicsBody> b,
                                                 const SJointDescription& description);
    ~CPhysicsJoint();
    CPhysicsJoint(const CPhysicsJoint&) = delete;
    CPhysicsJoint& operator=(const CPhysicsJoint&) = delete;

    // False while the world steps, or when already in a world.
    bool AddToWorld(CPhysicsWorld& world);
    bool RemoveFromWorld();
    // The world holding the joint; null when not in one.
    CPhysicsWorld* GetOwner() const { return m_world.load(std::memory_order_acquire); }

    // Above the impulse threshold the joint breaks and stays broken.
    void SetBreakingThreshold(float impulse);
    bool IsBroken() const;
    // 1 keeps the joint as made; lower values let it give.
    void SetStrength(float strength);
    void SetPriority(EPriority priority);
    EPriority GetPriority() const { return m_priority; }

    // Stiff spring.
    float GetSpringLength() const;
    void SetSpringLength(float length);
    // The hinge's angle of B against A about the axis; 0 for other kinds.
    float GetHingeAngle() const;
    // Cone twist: B's turn about the axis against A since creation, radians.
    float GetTwistAngle() const;
    // Linear limit: the axis (physics coordinates, taken into A's frame)
    // and the allowed offsets of B from A along it.
    void SetLinearAxis(const SPhysicsVector& axis);
    void SetLinearLimit(float minOffset, float maxOffset);
    // The pivots in their bodies' own frames, as made.
    const SPhysicsVector& GetLocalPivotA() const { return m_localPivotA; }
    const SPhysicsVector& GetLocalPivotB() const { return m_localPivotB; }
    EJointKind GetKind() const { return m_description.kind; }

    // Angular limit: the frames' axes as rows (x, y, z), A's in A's frame
    // and B's in B's; false for other kinds.
    bool SetAngularBases(const SPhysicsTransform& basisA, const SPhysicsTransform& basisB);

    // Bullet adds friction as a motor capped per step: set the step it runs at.
    void SetStepLength(float dt);

    // The angular motor (cone twist and limited hinge only). Change it
    // outside a step or from a pre-step callback. SetMotor is false, and
    // the motor stays off, for other kinds and for a force that is negative
    // or not a number. While the motor runs a hinge has no friction: its
    // force stands in for it.
    bool SetMotor(const SJointMotor& motor);
    const SJointMotor& GetMotor() const { return m_motor; }
    void EnableMotor(bool enabled);
    bool IsMotorEnabled() const { return m_motorEnabled; }
    // Enabled with a force above 0.
    bool IsMotorRunning() const;
    // B's orientation against A's, each in its body's own frame; a hinge
    // follows only the turn about its axis.
    void SetMotorTarget(const SPhysicsQuaternion& bInA);
    const SPhysicsQuaternion& GetMotorTarget() const { return m_motorTarget; }

    btTypedConstraint* GetNative() const { return m_native.get(); }
    const std::shared_ptr<CPhysicsBody>& GetBodyA() const { return m_a; }
    const std::shared_ptr<CPhysicsBody>& GetBodyB() const { return m_b; }

private:
    CPhysicsJoint(std::shared_ptr<CPhysicsBody> a, std::shared_ptr<CPhysicsBody> b,
                  const SJointDescription& d, std::unique_ptr<btTypedConstraint> native);
    void ApplyFriction();
    void ApplyMotor();
    friend class CPhysicsWorld;

    std::shared_ptr<CPhysicsBody> m_a, m_b;
    SJointDescription m_description;
    std::unique_ptr<btTypedConstraint> m_native;
    std::atomic<CPhysicsWorld*> m_world{nullptr};
    EPriority m_priority = PRIORITY_PSI;
    bool m_breakable = false;
    float m_stepLength = 1.0f / 60.0f;
    SPhysicsVector m_localPivotA;
    SPhysicsVector m_localPivotB;
    SJointMotor m_motor;
    SPhysicsQuaternion m_motorTarget;
    bool m_motorEnabled = false;
    SJointMotorRows* m_motorRows = nullptr; // inside m_native; null for kinds without a motor
};

// A point given in physics coordinates in a body's own frame, and back.
SPhysicsVector ToBodySpace(const CPhysicsBody& body, const SPhysicsVector& point);
SPhysicsVector FromBodySpace(const CPhysicsBody& body, const SPhysicsVector& point);
// Continuous collision for a fast body (the improved quality of the kit):
// a swept sphere of the body's inner radius, from a motion of half that.
void SetImprovedQuality(CPhysicsBody& body, bool improved);
bool HasImprovedQuality(const CPhysicsBody& body);
void GetDamping(const CPhysicsBody& body, float& linear, float& angular);
} // namespace NPlatform
