#pragma once
#include "AI/AgentAvatar.h"
#include "AI/TeamStructure.h"
#include "Game/Character/Avatar.h"

#include <memory>
#include <string>

class IAgentBody;
namespace NCharacterSystem
{
class CCharacterBase;
}

// The game's avatar of an AI agent: the AI's view of the body it moves. The
// AI presses actions in the avatar's own action map; the body's controller
// reads them once per frame; the agent's update then clears them.
class CAgentAvatar final : public NVumAI::CAgentAvatarBase, public CAvatar
{
public:
    static const CRtti::TClassId& StaticClassId();
    const CRtti::TClassId* GetClassId() const override { return &StaticClassId(); }
    bool IsKindOf(const CRtti::TClassId& id) const override
    {
        return id == StaticClassId() || NVumAI::CAgentAvatarBase::IsKindOf(id) || CAvatar::IsKindOf(id);
    }

    static constexpr uint32_t kActionCount = 94;
    static constexpr float kTurnRate = 5.0f;

    CAgentAvatar();
    ~CAgentAvatar() override;
    CAgentAvatar(const CAgentAvatar&) = delete;
    CAgentAvatar& operator=(const CAgentAvatar&) = delete;

    void SetBody(IAgentBody* body) { m_body = body; }
    IAgentBody* GetBody() const { return m_body; }
    // The animated body the controller drives; empty for a body without one.
    void SetCharacter(std::shared_ptr<NCharacterSystem::CCharacterBase> character);
    const std::shared_ptr<NCharacterSystem::CCharacterBase>& GetCharacterBase() const { return m_character; }
    float GetTime() const { return m_time; }
    void AddTime(float dt) { m_time += dt; }
    float GetSetting() const { return m_scale; }
    float GetLastMessageTime() const { return m_lastMessageTime; }
    // The ragdoll bone the last message's bone mapped to; -1 when none did.
    int16_t GetMessageRagdollBone() const { return m_messageRagdollBone; }
    // A body without a live controller gets one first; with none still,
    // nothing this frame.
    void UpdateController(float dt);
    // After the map's reset: the frame flag off, the body's physics and
    // ragdoll stepped.
    void PostUpdate(float dt);

    // IAgentAvatar
    int GetBoneIndex(const std::string& bone) override;
    void GetBoneTransform(int bone, CMatrix4f& transform) override;
    const CMatrix4f* GetWorldMatrix() const override;
    Input::CInputActionMap* GetInputActionMap() override { return m_actions; }
    void GetVelocity(CVector3f& velocity) const override;
    NVumAI::CAIPathfindingAgent* GetPathfindingAgent() override { return nullptr; }
    void* GetOwnerObject() override { return m_body; }
    bool IsCurrentContextAction(const CRtti* action) const;
    bool IsContextActionAvailable(const CRtti* action) const;
    bool GetFrameFlag() const { return m_frameFlag; }
    void SetFrameFlag(bool on) { m_frameFlag = on; }
    // CAgentAvatarBase
    NVumAI::IAISmartObjectInterface* GetSmartObjectInterface() override { return nullptr; }
    void GetCharacter(std::shared_ptr<CRtti>& character) const override;
    bool AllowsProgressCheck() const override { return true; }
    // CAvatar
    bool HandleMessage(int32_t message, uintptr_t argument, bool& handled) override;
    void GetCharacter(std::shared_ptr<NCharacterSystem::CCharacterBase>& out) const override
    {
        out = m_character;
    }
    float GetTurnRate() const override { return kTurnRate; }
    float GetSecondRate() const override { return kTurnRate; }
    // Refuses a projectile whose shooter is gone; otherwise tells the AI's
    // hit listeners and keeps the game clock's time as the last hit.
    bool OnProjectileHit(bool shooterKnown) override;
    // The game clock's milliseconds at the last hit taken; false before any.
    bool GetLastHitMilliseconds(uint32_t& out) const
    {
        out = m_lastHitMs;
        return m_hit;
    }

private:
    bool m_frameFlag = false;
    std::shared_ptr<NCharacterSystem::CCharacterBase> m_character;
    std::weak_ptr<void> m_ownerLink;
    Input::CInputActionMap* m_actions = nullptr;
    std::unique_ptr<Input::CInputActionMap> m_ownActions;
    IAgentBody* m_body = nullptr;
    float m_time = 0.0f;
    float m_scale = 1.0f;
    float m_lastMessageTime = -1.0f;
    float m_distance = 1000000.0f;
    int16_t m_messageRagdollBone = -1;
    uint8_t m_flags[4] = {1, 0, 0, 0};
    uint32_t m_lastHitMs = 0;
    bool m_hit = false;
};

// When the agent's game avatar last took a projectile hit, in the game
// clock's milliseconds; false for an agent without one or before any hit.
bool GetAgentLastHitMilliseconds(const NVumAI::CAgent& agent, uint32_t& out);

// The AI inputs the game's agents answer, interned after the team
// communication pair, in this order, when the game registers its AI factory
// objects; their ids follow the order.
inline constexpr size_t kAgentInputNameCount = 18;
const NVumAI::TAIInputName (&InternAgentInputNames())[kAgentInputNameCount];
