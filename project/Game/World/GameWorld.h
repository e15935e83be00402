#pragma once
#include "Base/AppSystem.h"
#include "Game/World/ResourceObject.h"
#include "GameSystem/Saves/SaveManager.h"

// The world and its objects.
class CGameWorld : public IAppSystem, public CSingle<CGameWorld>, public ISaveWorld
{
public:
    const char* GetName() const override { return "CGameWorld"; }

    // The framework's records, then the world's resource items.
    void SaveGlobalState(CSaveContainer& container) override;
    void LoadGlobalState(CSaveContainer& container) override;

    CResourceObject::TResourceItemMap& GetResourceItems() { return m_resourceItems; }

private:
    CResourceObject::TResourceItemMap m_resourceItems;
};
