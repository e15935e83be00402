#include "Game/Character/AgentAvatar.h"

#include "Base/Debug.h"
#include "Game/Character/AgentBody.h"
#include "Game/Character/CharacterInfo.h"
#include "Game/World/GameObject.h"
#include "Game/World/GameWorld.h"
#include "Game/World/WorldInterface.h"

CAgentAvatar::CAgentAvatar() = default;
CAgentAvatar::~CAgentAvatar() = default;

void CAgentAvatar::UpdateController(float) { ++m_controllerUpdates; }

void CAgentAvatar::GetBoneTransform(int, CMatrix4f& transform)
{
    if (m_body)
        transform = m_body->GetWorldMatrix();
}

const CMatrix4f* CAgentAvatar::GetWorldMatrix() const { return m_body ? &m_body->GetWorldMatrix() : nullptr; }

Input::CInputActionMap* CAgentAvatar::GetInputActionMap()
{
    return m_body ? m_body->GetInputActionMap() : nullptr;
}

void CAgentAvatar::GetVelocity(CVector3f& velocity) const
{
    velocity = m_body ? m_body->GetVelocity() : CVector3f(0.0f, 0.0f, 0.0f);
}

void CAgentAvatar::GetCharacter(std::shared_ptr<CRtti>& character) const
{
    if (m_body)
        character = m_body->GetCharacter();
    else
        character.reset();
}

namespace
{
// No character or animal body can be made from a description yet: every
// creation reports and gives nothing.
class CGameAgentBodyMaker final : public IAgentBodyMaker
{
public:
    std::shared_ptr<IAgentBody> CreateBody(const CCharacterInfo& info, int32_t bodyKind) override
    {
        DebugPrintf("CCharacterManager: no body of kind %d for \"%s\"\n", bodyKind, info.name.c_str());
        return nullptr;
    }
    void AddToWorld(IAgentBody& body) override
    {
        CGameWorld* world = CGameWorld::GetInstance();
        std::shared_ptr<CGameObject> object = body.GetGameObject();
        if (world && object)
            static_cast<IGameWorld*>(world)->AddObject(object);
    }
    void RemoveFromWorld(IAgentBody& body) override
    {
        CGameWorld* world = CGameWorld::GetInstance();
        std::shared_ptr<CGameObject> object = body.GetGameObject();
        if (world && object)
            world->RemoveFromUpdateList(object);
    }
};
} // namespace

IAgentBodyMaker& GetGameAgentBodyMaker()
{
    static CGameAgentBodyMaker maker;
    return maker;
}
