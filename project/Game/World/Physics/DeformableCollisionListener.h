#pragma once
#include "Base/Vector.h"
#include "platform/Physics/PhysicsWorld.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CPfxRigidBody;

namespace NModelSystem
{
class CMetaDataDeform;
}

// The per-vertex dent amounts a model's renderer bends its mesh by. A model
// instance's deformation metadata is its deform data: its type is the active
// flags, and the amounts go on to its weights.
struct SModelDeformData
{
    static constexpr uint32_t kDentingOn = 1u << 3;
    uint32_t activeFlags = 0;
    std::vector<float> values;
    bool changed = false;
    // The renderer's copy of the values; not owned, may be null.
    NModelSystem::CMetaDataDeform* weights = nullptr;

    bool IsDentingOn() const { return (activeFlags & kDentingOn) != 0; }
    // count entries, all 0.
    void Reset(size_t count);
    void Set(size_t index, float value);
};

// A model instance whose mesh can be dented.
class IDeformableModel
{
public:
    virtual ~IDeformableModel() = default;
    // Null when the model has none.
    virtual SModelDeformData* GetDeformData() = 0;
};

// Dents the morph mesh a rigid body collides with where hard contacts hit it
// (the morph values around the contact grow), and copies the dent amounts (the
// mesh's morph values) into the model's deform data. Contacts are recorded inside the physics step; the dents are
// made on the main thread afterwards, since the renderer reads the deform data.
class CDeformableCollisionListener : public NPlatform::IPhysicsContactListener
{
public:
    static constexpr float kImpulseThreshold = 10.0f;
    static constexpr float kImpulseScale = 1.0f / 900.0f;
    // How far from the contact a dent reaches, in metres.
    static constexpr float kDentRadius = 1.0f;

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
    // Main thread, after the step: dents for each recorded contact (the world's
    // queries wait) and copies the dented subpart into the deform data.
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
    // Told after each recorded contact, on the recording thread: the owner
    // asks for the update that applies it.
    void SetOnRecorded(std::function<void()> onRecorded) { m_onRecorded = std::move(onRecorded); }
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
    std::function<void()> m_onRecorded;
};
