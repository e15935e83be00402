#pragma once
#include "Game/Character/AgentBody.h"

class CAnimalCharacter;
class IAnimalWorld;
struct SAgentCharacterData;
struct SAnimalDescription;

// The species body of the description's animal kind: 1 deer, 2 land bird,
// 3 wolf; none for any other kind.
std::shared_ptr<CAnimalCharacter> MakeSpeciesCharacter(const SAnimalDescription& description,
                                                       const IAnimalWorld& world);

// The body of an animal agent by its description's animal kind (1 deer,
// 2 land bird, 3 wolf), completed from its paper doll, with the team's
// health and bullet armour; empty for any other kind or without a
// description.
std::shared_ptr<CAnimalCharacter> CreateAnimalCharacter(SAgentCharacterData& agent, const IAnimalWorld& world);

// Makes animal bodies for the animal kinds (1 deer, 2 land bird, 3 wolf)
// and hands every other kind to the next maker. An animal body enters the
// character manager's frame while it is in the world.
class CAnimalBodyMaker final : public IAgentBodyMaker
{
public:
    CAnimalBodyMaker(const IAnimalWorld& world, IAgentBodyMaker& others) : m_world(world), m_others(others) {}

    std::shared_ptr<IAgentBody> CreateBody(SAgentCharacterData& agent, int32_t bodyKind) override;
    void AddToWorld(IAgentBody& body) override;
    void RemoveFromWorld(IAgentBody& body) override;

private:
    const IAnimalWorld& m_world;
    IAgentBodyMaker& m_others;
};

// The game's: animals over the game's world, the rest by the character maker.
IAgentBodyMaker& GetGameAnimalBodyMaker();
