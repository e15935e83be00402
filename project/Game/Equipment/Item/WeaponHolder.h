#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"

#include <cfloat>
#include <cstdint>
#include <memory>

class CWeapon;

// A world object that carries a weapon no character holds: it takes the
// first weapon among its linked objects, switches it with its owner event
// and can push itself back along its own third axis in half a sine wave.
class CWeaponHolder : public CGameObject, public NEvent::CEventHandler
{
public:
    GAMEOBJECT_IDENTITY("CWeaponHolder", "CWeaponHolder", CGameObject)
    static constexpr float kRecoilIdle = FLT_MAX;

    CWeaponHolder();
    ~CWeaponHolder() override;

    void SetProperties(const CPropertyContainer& node) override;
    void PostLoad() override;
    bool Update(float dt) override;
    void SetTransform(const CMatrix4f& matrix) override { m_world = matrix; }
    // The world matrix with the recoil applied in the holder's own frame.
    bool GetTransform(CMatrix4f& matrix) const override;
    void HandleEvent(CEventChannel* channel, void* data) override;

    // Any angle below pi runs a recoil from there; 0 runs a whole one.
    void StartRecoil(float angle = 0.0f) { m_recoilAngle = angle; }
    bool IsRecoiling() const { return m_recoilAngle != kRecoilIdle; }
    const CMatrix4f& GetRecoilMatrix() const { return m_recoil; }
    const std::shared_ptr<CWeapon>& GetWeapon() const { return m_weapon; }
    void* GetOwner() const { return m_owner; }
    int32_t GetSequenceIndex() const { return m_sequenceIndex; }

private:
    void StepRecoil(float dt);

    CMatrix4f m_world;
    CMatrix4f m_recoil;
    float m_recoilAngle = kRecoilIdle;
    std::shared_ptr<CWeapon> m_weapon;
    int32_t m_sequenceIndex = 0;
    float m_recoilInSpeed = 8.0f;
    float m_recoilOutSpeed = 30.0f;
    float m_recoilAmplitude = 0.5f;
    void* m_owner = nullptr;
    CSendEvent m_ownerEvent;
};
