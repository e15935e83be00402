#pragma once
#include "Base/Vector.h"
#include "platform/Physics/PhysicsWorld.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CPfxRigidBody;

// The per-vertex dent amounts a model's renderer bends its mesh by.
struct SModelDeformData
{
    static constexpr uint32_t kDentingOn = 1u << 3;
    uint32_t activeFlags = 0;
    std::vector<float> values;
    bool changed = false;

    bool IsDentingOn() const { return (activeFlags & kDentingOn) != 0; }
    void Set(size_t index, float value)
    {
        values[index] = value;
        changed = true;
    }
};

// A model instance whose mesh can be dented.
class IDeformableModel
{
public:
    virtual ~IDeformableModel() = default;
    // Null when the model has none.
    virtual SModelDeformData* GetDeformData() = 0;
};

// Dents a rigid body's triangle mesh where hard contacts hit it, and copies
// the dent amounts into the model's deform data. Contacts are recorded inside
// the physics step; the dents are made on the main thread afterwards, since
// the renderer reads the deform data.
class CDeformableCollisionListener : public NPlatform::IPhysicsContactListener
{
public:
    static constexpr float kImpulseThreshold = 10.0f;
    static constexpr float kImpulseScale = 1.0f / 900.0f;
    static constexpr float kDentFalloff = 0.5f;

    static bool IsApplicable(const std::shared_ptr<CPfxRigidBody>& body, IDeformableModel* model);
    // clamp((impulse - threshold) x scale, 0, 1).
    static float ContactStrength(float impulse);

    CDeformableCollisionListener(std::shared_ptr<CPfxRigidBody> body, IDeformableModel* model);
    ~CDeformableCollisionListener() override;
    CDeformableCollisionListener(const CDeformableCollisionListener&) = delete;
    CDeformableCollisionListener& operator=(const CDeformableCollisionListener&) = delete;

    // Inside the step: records the contact; keeps every point.
    bool OnContactAdded(const NPlatform::SPhysicsContact& contact, float& friction,
                        float& restitution) override;
    // Main thread, after the step: dents for each recorded contact and copies
    // the dented subpart into the deform data.
    void ApplyRecordedContacts();

    bool IsListening() const { return m_listening; }

    // One contact as recorded inside the step.
    struct SRecordedContact
    {
        uint32_t shapeKey = 0;
        CVector3f localPoint;
        float strength = 0.0f;
    };
    // Also what a test or a replay feeds in.
    void RecordContact(const SRecordedContact& contact);
    // The contacts waiting for ApplyRecordedContacts.
    std::vector<SRecordedContact> GetRecorded() const;

private:
    std::shared_ptr<CPfxRigidBody> m_body;
    IDeformableModel* m_model = nullptr;
    float m_impulseThreshold = kImpulseThreshold;
    float m_impulseScale = kImpulseScale;
    bool m_listening = false;
    mutable std::mutex m_recordedLock;
    std::vector<SRecordedContact> m_recorded;
};
