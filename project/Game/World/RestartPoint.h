#pragma once
#include "Game/World/GameObject.h"
#include "GameSystem/Saves/RestartPoint.h"

// The restart point placed in the world: the save manager's restart point as
// a game object, so that the factory makes it and the world saves, loads and
// draws it with the other objects.
class CRestartPoint : public CGameObject, public CRestartPointBase
{
    GAMEOBJECT_IDENTITY("CRestartPoint", "CRestartPoint", CGameObject)

    CRestartPoint() = default;
    ~CRestartPoint() override;

    void PostLoad() override;
    void SetProperties(const CPropertyContainer& node) override;
    bool NeedsUpdate() const override { return false; }
    void DebugRender(CRenderContext* context) override;
    bool GetTransform(CMatrix4f& matrix) const override
    {
        matrix = GetWorldTransform();
        return true;
    }
    void SaveState(CSaveContainer& container) override;
    void LoadState(CSaveContainer& container) override;
    const CSaveObjectInfo* GetSaveObjectInfo() const override { return CRestartPointBase::GetSaveObjectInfo(); }

private:
    // The saved state's key is the object's 64-bit id, known only once registered.
    void SyncSaveId();
};
