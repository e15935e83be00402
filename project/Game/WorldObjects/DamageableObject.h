/*
 * Holds an object whose two looks sit in arrays indexed by m_state, entry 0 intact and entry 1
 * destroyed. The models belong to it through unique pointers, while the bodies are reached through
 * CPfxInstance handles. One matrix, m_world, is the pose that the current model, the current body
 * and the events share. m_healthLastFrame and m_destroyDone let Update and the impact replay treat
 * a death once. Impacts pass from OnCollisionImpact to Update through m_impacts, under
 * m_impactLock.
 */
#pragma once
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Game/World/Physics/DamageInflictor.h"
#include "Game/World/Physics/Damageable.h"
#include "Physics/PfxInstanceResource.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CModelInstanceHolder;
class CPfxRigidBody;
struct STarget;

// A placed thing with an intact and a destroyed look, each a model with its
// own body: it switches at its first death, plays its destroy effect, may
// fade away after a while, may follow another object's matrix or broadcast
// its own, and can be aimed at while intact.
class CDamageableObject : public CDamageable, public CDamageInflictor
{
    GAMEOBJECT_IDENTITY("CDamageableObject", "CDamageableObject", CDamageable)

    static constexpr int kStates = 2;
    // Flag bits.
    static constexpr uint16_t kBroadcast = 1u << 0;
    static constexpr uint16_t kKeyFramed = 1u << 1;
    static constexpr uint16_t kTargetable = 1u << 2;
    static constexpr uint16_t kVisible = 1u << 3;
    // While this is off, the next Follow records a new offset and does not move the object.
    static constexpr uint16_t kFollowOffsetValid = 1u << 4;
    static constexpr uint16_t kSaved = 1u << 5;

    // Keys the descriptions hold only as hashes.
    static constexpr uint32_t kEffectOffsetKey = 0x7aba5c0fu;
    static constexpr uint32_t kDestroyedModelKey = 0x3736ef24u;
    static constexpr uint32_t kDestroyedCollisionKey = 0x5ee2ab5fu;
    static constexpr uint32_t kShowKey = 0xf68f92d4u;
    static constexpr uint32_t kHideKey = 0xc7ca479bu;
    static constexpr uint32_t kStopBroadcastKey = 0xe42592ccu;
    static constexpr uint32_t kSendTransformKey = 0x593fcdbfu;
    static constexpr uint32_t kFollowTransformKey = 0x9bd6fa33u;
    static constexpr uint32_t kPlaceKey = 0xb9c3b81cu;
    static constexpr uint32_t kMakeKeyframedKey = 0x1b00084au;
    static constexpr uint32_t kMakeDynamicKey = 0xf23c5bdcu;
    static constexpr uint32_t kTargetableKey = 0xcb15b7b2u;
    static constexpr uint32_t kSavedKey = 0x406ae9ecu;
    static constexpr uint32_t kRemoveTimeKey = 0x6840b4bdu;
    static constexpr uint32_t kRemoveFlagKey = 0x8f432adau;
    static constexpr uint32_t kForceRangeKey = 0x373580ddu;
    static constexpr uint32_t kForceDamageKey = 0x650f08a8u;
    static constexpr uint32_t kStoredFirstKey = 0x4d039402u;
    static constexpr uint32_t kStoredSecondKey = 0xb3bbd8adu;
    static constexpr uint32_t kDestroyEffectKey = 0x0651a976u;
    static constexpr float kHiddenAlpha = 0.1f;
    static constexpr float kEffectStrength = 0.5f;

    CDamageableObject();
    // Defined in the .cpp, where the types held by unique pointers are complete, as their deletion
    // needs.
    ~CDamageableObject() override;
    // The bodies point back at the object and the target points at m_targetPosition, so a copy
    // would share addresses that belong to the original.
    CDamageableObject(const CDamageableObject&) = delete;
    CDamageableObject& operator=(const CDamageableObject&) = delete;

    void SetProperties(const CPropertyContainer& node) override;
    // Models and bodies of both states, up to the first that cannot be made.
    void Load();
    // Also hides the object, so kVisible is off afterwards and SetProperties sets it again.
    void Release();
    // Goes to 0 or 1; another value, or a missing model for either state, leaves the look
    // unchanged.
    void SwitchState(int state);
    void Show();
    void Hide();
    void SetAlpha(float alpha) override;
    bool Update(float dt) override;
    void PostUpdate(float dt) override;
    bool OnHit(const void* hitRecord, IPfxInstance* source, bool& stop) override;
    // May come from the physics side: recorded, played by the next Update.
    void OnCollisionImpact(const SPhysicsContactPoint& contact, float strength, float a, float b,
                           CPhysicsGameObject* other) override;
    // Gives the body of the current state, so a handle fetched before a switch names the old
    // look's body.
    void GetPfxInstance(CPfxInstance& out) const override { out = m_bodies[size_t(m_state)]; }
    // The death: broadcast, effect, destroyed look. Once per death.
    void OnDestroyed() override;
    void SetTransform(const CMatrix4f& matrix) override;
    bool GetTransform(CMatrix4f& matrix) const override;
    IModelInstanceHolder* GetModelInstance() const override;
    const std::string& GetObjectName() const override { return m_objectName; }
    void HandleEvent(CEventChannel* channel, void* data) override;

    int GetState() const { return m_state; }
    uint16_t GetObjectFlags() const { return m_objectFlags; }
    bool HasModel(int state) const { return m_models[size_t(state)] != nullptr; }
    CModelInstanceHolder* GetStateModel(int state) const { return m_models[size_t(state)].get(); }
    CPfxRigidBody* GetStateBody(int state) const;
    float GetRemoveTime() const { return m_removeTime; }
    uint16_t GetSavedRemoveTime() const { return m_savedRemoveTime; }
    const STarget* GetTarget() const { return m_target.get(); }
    const CVector3f& GetTargetPosition() const { return m_targetPosition; }
    float GetForcePower() const { return m_forcePower; }
    float GetForceRange() const { return m_forceRange; }
    int32_t GetDestroyEffect() const { return m_destroyEffect; }

private:
    void SetFlag(uint16_t bit, bool on)
    {
        // The complement widens to int, so the cast brings the result back to 16 bits: clearing 8
        // in 9 leaves 1.
        m_objectFlags = uint16_t(on ? (m_objectFlags | bit) : (m_objectFlags & ~bit));
    }
    void ReadEvents(const CPropertyContainer& node);
    bool LoadLook(int state);
    void MakeCurrentKeyframed();
    void CreateTarget(uint32_t kind);
    void RemoveTarget();
    bool ModelCentre(CVector3f& out) const;
    void Follow(const CMatrix4f& followed);
    void PlayRecordedImpacts();

    CMatrix4f m_world;
    CMatrix4f m_effectOffset;
    std::array<std::string, kStates> m_modelNames;
    std::array<std::string, kStates> m_collisionNames;
    std::string m_objectName;
    std::array<std::unique_ptr<CModelInstanceHolder>, kStates> m_models;
    std::array<CPfxInstance, kStates> m_bodies;
    int m_state = 0;
    // Health at the last check; a death is a fall from above zero here to zero or below now.
    float m_healthLastFrame = 100.0f;
    bool m_destroyDone = false;
    std::unique_ptr<STarget> m_target;
    // The target keeps this address, so it must be removed before the object goes; the destructor
    // does so.
    CVector3f m_targetPosition;
    CSendEvent m_showEvents;
    CSendEvent m_hideEvents;
    CSendEvent m_stopBroadcastEvents;
    CSendEvent m_sendTransformEvents;
    CSendEvent m_followTransformEvents;
    CSendEvent m_placeEvents;
    CSendEvent m_makeKeyframedEvents;
    CSendEvent m_makeDynamicEvents;
    // The object's matrix relative to the followed one, not used until kFollowOffsetValid is set.
    std::unique_ptr<CMatrix4f> m_followOffset;
    // Starts out broadcasting; the stop event clears that bit and no method here sets it again.
    uint16_t m_objectFlags = kBroadcast | kVisible;
    float m_forcePower = 0.0f;
    // Below zero means no fade is due; Update sets it back to -1 after asking for one.
    float m_removeTime = -1.0f;
    float m_forceRange = 0.0f;
    float m_forceDamage = 0.0f;
    float m_storedFirst = 0.0f;
    float m_storedSecond = 0.0f;
    int32_t m_destroyEffect = 0;
    CMatrix4f m_savedWorld;
    uint16_t m_savedRemoveTime = 0;
    // Guards m_impacts alone; hold it for the push or the swap and not while damage is applied.
    std::mutex m_impactLock;
    std::vector<SPhysicsContactPoint> m_impacts;
};
