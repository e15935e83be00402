#pragma once
#include "Base/Vector.h"
#include "Physics/CollisionInfo.h"
#include "platform/Physics/PhysicsWorld.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CPhysicsSystem;
class IPfxInstance;

// The collision listener of the physics world. On a new contact point it
// mixes the two game materials into the contact; on confirmed and processed
// contacts it measures the hit and, for hits worth telling, writes a record
// into the list of the reporting thread. The game gathers the records once a
// frame; the physics system clears them before each step.
class CHavokCollisionListener : public NPlatform::IPhysicsContactListener
{
public:
    static constexpr int kListCount = 6;
    static constexpr uint32_t kNeverRecordedLayer = 20;
    static constexpr uint32_t kAlwaysRecordedLayer = 24;
    static constexpr float kReportStrength = 5.0f;
    static constexpr float kProcessedStrength = 1.0f;
    static constexpr float kMaxConfirmedImpulse = 50000.0f;

    explicit CHavokCollisionListener(CPhysicsSystem& system);
    ~CHavokCollisionListener() override;
    CHavokCollisionListener(const CHavokCollisionListener&) = delete;
    CHavokCollisionListener& operator=(const CHavokCollisionListener&) = delete;

    bool OnContactAdded(const NPlatform::SPhysicsContact& contact, float& friction,
                        float& restitution) override;
    void OnContactConfirmed(const NPlatform::SPhysicsContact& contact, float friction,
                            float restitution) override;
    void OnContactsProcessed(const NPlatform::SPhysicsContact* points, int count) override;

    // Every record, list by list, in the order written; appended to out.
    void GatherCollisions(std::vector<SCollisionInfo>& out) const;
    int GetCollisionCount() const;
    // Frees every list's storage; lists stay with their threads.
    void ClearCollisions();
    // Physics shutdown: no list is left.
    void DestroyCollisionLists();

    // Applies the report rule and appends a record; public for tests and
    // for the layer's other listeners.
    void Report(const NPlatform::SPhysicsContact& contact, float strength);
    // The game material of an object at a world position: its shape's word,
    // or the terrain's material when its instance is a height field.
    uint32_t MaterialOf(const NPlatform::CPhysicsObject* object, const CVector3f& position,
                        bool& replaced) const;

private:
    struct SList
    {
        std::vector<SCollisionInfo> records;
    };
    void Classify(const NPlatform::SPhysicsContact& contact, SCollisionInfo& info) const;
    void Append(const SCollisionInfo& info);

    CPhysicsSystem& m_system;
    const uint64_t m_serial;
    std::vector<std::unique_ptr<SList>> m_lists;
    std::atomic<int> m_nextList{-1};
    // The last list is shared by every thread beyond the sixth.
    std::mutex m_lastListLock;
};

// A closed-form estimate of the normal impulse of a contact (n from B to
// A): -(1 + e) vn / (mA + mB + n . (kA + kB)), e from the bodies'
// restitution. A fixed body counts as a copy of the other one.
float EstimateContactImpulse(const NPlatform::CPhysicsBody* a, const NPlatform::CPhysicsBody* b,
                             const NPlatform::SPhysicsContact& contact);

// Lets game objects veto contacts: a new point between bodies whose
// FilterContact answers true is dropped before the solver sees it. Runs on
// the stepping thread.
class CDefaultContactFilter : public NPlatform::IPhysicsContactListener
{
public:
    bool OnContactAdded(const NPlatform::SPhysicsContact& contact, float& friction,
                        float& restitution) override;
    // True rejects the contact; the instances are null for bodies without one.
    virtual bool FilterContact(float impulse, IPfxInstance* a, IPfxInstance* b) = 0;
};
