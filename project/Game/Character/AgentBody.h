#pragma once
#include "Base/Matrix.h"

#include <cstdint>
#include <memory>

class CAgentAvatar;
class CGameObject;
class CRtti;
struct SAgentCharacterData;

// A team agent's body as the AI teams use it: a character or an animal
// that enters the world when its agent is activated.
class IAgentBody
{
public:
    virtual ~IAgentBody() = default;

    // The object the world holds; null for a body that never enters it.
    virtual std::shared_ptr<CGameObject> GetGameObject() = 0;
    virtual void Activate() = 0;
    virtual void Deactivate() = 0;
    // Back to the state of a newly made body.
    virtual void ResetBody() = 0;
    virtual const CMatrix4f& GetWorldMatrix() const = 0;
    // The body's own placement value (0: none yet).
    virtual int32_t GetPlacementValue() const = 0;
    virtual void SetPlacementValue(int32_t value) = 0;
    // The body keeps the avatar's side and takes its setting.
    virtual void LinkAvatar(CAgentAvatar& avatar) = 0;
    // The character the avatar reports, by class identity; empty for none.
    virtual std::shared_ptr<CRtti> GetCharacter() { return {}; }
};

// Makes bodies and moves them in and out of the world.
class IAgentBodyMaker
{
public:
    virtual ~IAgentBodyMaker() = default;

    // From the team's data (its description, health, armour, weapon and
    // accuracy). Kind 0: a general character; any other: an animal of that
    // kind. Null when no body of the kind can be made.
    virtual std::shared_ptr<IAgentBody> CreateBody(SAgentCharacterData& agent, int32_t bodyKind) = 0;
    virtual void AddToWorld(IAgentBody& body) = 0;
    virtual void RemoveFromWorld(IAgentBody& body) = 0;
};

// The game's maker: the character manager's bodies and the game world.
IAgentBodyMaker& GetGameAgentBodyMaker();
