#include "Game/World/GameWorld.h"

void CGameWorld::SaveGlobalState(CSaveContainer& container)
{
    ISaveWorld::SaveGlobalState(container);
    CResourceObject::ResourceItemSave(container, m_resourceItems);
}

void CGameWorld::LoadGlobalState(CSaveContainer& container)
{
    ISaveWorld::LoadGlobalState(container);
    CResourceObject::ResourceItemLoad(container, m_resourceItems);
}
