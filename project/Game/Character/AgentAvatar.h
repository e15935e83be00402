#pragma once
#include "AI/AgentAvatar.h"

#include <memory>
#include <string>

class IAgentBody;

// The game's avatar: the AI's view of the body it moves. Holds the body's
// side of the link; the body keeps the avatar's.
class CAgentAvatar final : public NVumAI::CAgentAvatarBase
{
    RTTI_CLASS_IDENTITY("CAgentAvatar", NVumAI::CAgentAvatarBase)

public:
    CAgentAvatar();
    ~CAgentAvatar() override;

    void SetBody(IAgentBody* body) { m_body = body; }
    IAgentBody* GetBody() const { return m_body; }
    float GetTime() const { return m_time; }
    void AddTime(float dt) { m_time += dt; }
    float GetSetting() const { return m_setting; }
    // The per-frame update of the controller the AI drives.
    void UpdateController(float dt);
    int GetControllerUpdates() const { return m_controllerUpdates; }

    // IAgentAvatar
    int GetBoneIndex(const std::string&) override { return -1; }
    void GetBoneTransform(int, CMatrix4f& transform) override;
    const CMatrix4f* GetWorldMatrix() const override;
    Input::CInputActionMap* GetInputActionMap() override;
    void GetVelocity(CVector3f& velocity) const override;
    NVumAI::CAIPathfindingAgent* GetPathfindingAgent() override { return nullptr; }
    void* GetOwnerObject() override { return m_body; }
    // CAgentAvatarBase
    NVumAI::IAISmartObjectInterface* GetSmartObjectInterface() override { return nullptr; }
    void GetCharacter(std::shared_ptr<CRtti>& character) const override;
    bool AllowsProgressCheck() const override { return true; }

private:
    IAgentBody* m_body = nullptr;
    float m_time = 0.0f;
    float m_setting = 1.0f;
    int m_controllerUpdates = 0;
};
