/*
 * Registers creators row by row from one table, engine classes before the game's, and gives
 * created objects their self pointer.
 */
#include "Game/World/GameObjectFactory.h"

void CGameObjectFactory::RegisterRows(std::span<const SCreatorRow> rows)
{
    for (const SCreatorRow& row : rows)
    {
        if (!row.makeCreator)
            continue;
        RegisterCreator(row.className, row.makeCreator());
        m_registrationOrder.push_back(row.className);
    }
}

// Splitting at kBaseRowCount needs a table of at least 20 rows.
void CGameObjectFactory::RegisterBaseCreators() { RegisterRows(GetCreatorRows().first(kBaseRowCount)); }

void CGameObjectFactory::RegisterCreators()
{
    RegisterBaseCreators();
    RegisterRows(GetCreatorRows().subspan(kBaseRowCount));
}

void CGameObjectFactory::AdoptObject(const std::shared_ptr<IWorldObject>& object)
{
    // Creators hand out the self pointer; objects of other creators get it here.
    if (auto gameObject = std::dynamic_pointer_cast<CGameObject>(object))
    {
        // A pointer already set by the creator is kept.
        if (!gameObject->GetSelfPointer())
            gameObject->SetSelfPointer(gameObject);
        return;
    }
    object->SetSelfPointer(object);
}
