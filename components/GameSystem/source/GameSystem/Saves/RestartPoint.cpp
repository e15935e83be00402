/*
 * Keeps a point's enabled flag in step with the save manager's pointer to the current restart
 * point. SetCurrent is where both change together: the enabling event, restored state and the
 * destructor go through it, while SetProperties only reads the flag and PostLoad passes it on
 * later. The flag is also the one field saved, under the object's id.
 */
#include "GameSystem/Saves/RestartPoint.h"

#include "Base/Color.h"
#include "Base/Debug.h"
#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Base/Vector.h"

namespace
{
const uint16_t kRestartFieldEnabled = 0;

void ReportNotRegistered()
{
    DebugPrintf("SaveManager: Trying to unregister a CRestartPoint that hasn't been registered!\n");
}
} // namespace

CRestartPointBase::~CRestartPointBase()
{
    // The manager keeps a pointer to its current point, so an enabled one withdraws before its
    // memory goes.
    if (m_enabled)
        SetCurrent(false);
}

bool CRestartPointBase::IsCurrent() const
{
    const CSaveManager* manager = CSaveManager::GetInstance();
    return manager && manager->GetCurrentRestartPoint() == this;
}

void CRestartPointBase::SetCurrent(bool current)
{
    m_enabled = current;
    CSaveManager* manager = CSaveManager::GetInstance();
    if (current)
    {
        if (!manager || manager->GetCurrentRestartPoint() == this)
            return;
        // The nested call clears the old point's flag and sets the manager's pointer to null
        // before the new one goes in, so the old point does not stay enabled.
        if (CRestartPointBase* previous = manager->GetCurrentRestartPoint())
            previous->SetCurrent(false);
        manager->SetCurrentRestartPoint(this);
        return;
    }
    if (manager && manager->GetCurrentRestartPoint() == this)
        manager->SetCurrentRestartPoint(nullptr);
    else
        ReportNotRegistered();
}

void CRestartPointBase::SetProperties(const CPropertyContainer& container)
{
    m_saveInfo.ReadProperties(container);
    container.GetMatrix(MakeKeyFromString("world"), m_world);
    container.GetBool(MakeKeyFromString("enabled"), m_enabled);
    CSendEvent::LoadAndSubscribe(m_enableEvent, "enable_event", "", container, this);
}

void CRestartPointBase::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    if (!m_enableEvent.Contains(channel))
        return;
    SetCurrent(true);
    CSaveManager* manager = CSaveManager::GetInstance();
    // While a world is loading, the point still becomes current but nothing is saved.
    if (!manager || manager->GetWorld().IsInLoadState())
        return;
    manager->AutoSave(true);
}

void CRestartPointBase::SaveState(CSaveContainer& container)
{
    const uint8_t enabled = m_enabled ? 1 : 0;
    container.BeginObject(m_idLow, m_idHigh);
    container.WriteField(kRestartFieldEnabled, &enabled, 1);
    container.EndObject();
}

void CRestartPointBase::LoadState(CSaveContainer& container)
{
    bool enabled = false;
    // Without a saved record, or with a field that is not exactly one byte, the flag read from the
    // properties stays.
    if (container.OpenObject(m_idLow, m_idHigh) && container.ReadBool(kRestartFieldEnabled, enabled))
        SetCurrent(enabled);
}

void CRestartPointBase::DebugRender(IRestartPointDebugDraw& draw) const
{
    const CColor4f color = m_enabled ? CColor4f{0.0f, 1.0f, 0.0f, 1.0f} : CColor4f{0.0f, 0.0f, 1.0f, 1.0f};
    const CVector3f position(m_world.m[3][0], m_world.m[3][1], m_world.m[3][2]);
    float ground = 0.0f;
    draw.GetTerrainHeight(position.x, position.z, ground);
    draw.DrawLine(CVector3f(position.x, ground, position.z), position, color);
    draw.DrawWireSphere(position, 1.0f, color);
    // Row 3 of the matrix is the position; the line runs from it against row 2, three times that
    // row's length.
    const CVector3f back(position.x - 3.0f * m_world.m[2][0], position.y - 3.0f * m_world.m[2][1],
                         position.z - 3.0f * m_world.m[2][2]);
    draw.DrawLine(position, back, color);
}
