#include "Game/AnimalBehaviour/AnimalBodyMaker.h"

#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/AnimalBehaviour/AnimalWorld.h"
#include "Game/Character/CharacterInfo.h"
#include "Game/Character/CharacterManager.h"

namespace
{
bool IsAnimalKind(int32_t kind) { return kind >= 1 && kind <= 3; }

CAnimalCharacter* AsAnimal(IAgentBody& body)
{
    std::shared_ptr<CRtti> character = body.GetCharacter();
    if (!character || !character->IsKindOf(CAnimalCharacter::StaticClassId()))
        return nullptr;
    return static_cast<CAnimalCharacter*>(character.get());
}
} // namespace

std::shared_ptr<IAgentBody> CAnimalBodyMaker::CreateBody(const CCharacterInfo& info, int32_t bodyKind)
{
    if (!IsAnimalKind(bodyKind))
        return m_others.CreateBody(info, bodyKind);
    SAnimalCharacterDescription description;
    description.name = info.name;
    description.animalKind = bodyKind;
    description.health = info.health;
    description.stateMachines = {info.baseStateMachine, info.upperBodyStateMachine, info.rightArmStateMachine,
                                 info.leftArmStateMachine};
    auto body = std::make_shared<CAnimalCharacter>(description, m_world);
    body->Init(description);
    return body;
}

void CAnimalBodyMaker::AddToWorld(IAgentBody& body)
{
    CAnimalCharacter* animal = AsAnimal(body);
    if (!animal)
    {
        m_others.AddToWorld(body);
        return;
    }
    if (CCharacterManager* characters = CCharacterManager::GetInstance())
        characters->AddCharacter(&animal->GetCharacterBase());
}

void CAnimalBodyMaker::RemoveFromWorld(IAgentBody& body)
{
    CAnimalCharacter* animal = AsAnimal(body);
    if (!animal)
    {
        m_others.RemoveFromWorld(body);
        return;
    }
    if (CCharacterManager* characters = CCharacterManager::GetInstance())
        characters->RemoveCharacter(&animal->GetCharacterBase());
}

IAgentBodyMaker& GetGameAnimalBodyMaker()
{
    static CAnimalBodyMaker maker(GetGameAnimalWorld(), GetGameAgentBodyMaker());
    return maker;
}
