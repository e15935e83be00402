/*
 * Passes a hit on an avatar to two listener lists that hold neither nulls nor duplicates.
 * ReportAvatarHit reads the position once, offers a record to each listener's memory, and then
 * gives the position to the position listeners. Both lists are walked in place, so callbacks must
 * not register or unregister listeners.
 */
#include "AI/AIHitReports.h"

#include "AI/AgentAvatar.h"

#include <algorithm>

namespace NVumAI
{
namespace
{
template <class T> void AddHitListenerOnce(std::vector<T*>& list, T* listener)
{
    if (listener && std::find(list.begin(), list.end(), listener) == list.end())
        list.push_back(listener);
}

template <class T> void RemoveHitListener(std::vector<T*>& list, T* listener)
{
    // A listener that is not in the list leaves it unchanged.
    list.erase(std::remove(list.begin(), list.end(), listener), list.end());
}

CVector3f AvatarHitPosition(const IAgentAvatar& avatar)
{
    const CMatrix4f* world = avatar.GetWorldMatrix();
    // The fourth matrix row holds the translation. An avatar without a matrix reports the origin.
    return world ? CVector3f(world->m[3][0], world->m[3][1], world->m[3][2]) : CVector3f(0.0f, 0.0f, 0.0f);
}
} // namespace

void CAIHitReports::RegisterListener(IAIHitListener* listener) { AddHitListenerOnce(m_listeners, listener); }
void CAIHitReports::UnregisterListener(IAIHitListener* listener) { RemoveHitListener(m_listeners, listener); }
void CAIHitReports::RegisterPositionListener(IAIHitPositionListener* listener)
{
    AddHitListenerOnce(m_positionListeners, listener);
}
void CAIHitReports::UnregisterPositionListener(IAIHitPositionListener* listener)
{
    RemoveHitListener(m_positionListeners, listener);
}

void CAIHitReports::ReportAvatarHit(IAgentAvatar& avatar, const SAIHitReport& report, uint32_t now)
{
    const CVector3f position = AvatarHitPosition(avatar);
    for (IAIHitListener* listener : m_listeners)
    {
        IAIHitMemory* memory = listener->GetHitMemory();
        if (!memory)
            continue;
        SAIHitRecord record;
        record.position = position;
        record.values[0] = report.values[0];
        record.values[1] = report.values[1];
        record.timeStamp = now;
        // Only avatars built on CAgentAvatarBase can name a character; for others the record's
        // object stays empty.
        if (auto* withCharacter = dynamic_cast<CAgentAvatarBase*>(&avatar))
        {
            std::shared_ptr<CRtti> object;
            withCharacter->GetCharacter(object);
            record.object = object;
        }
        const SAIHitRecord* held = memory->GetHitRecord();
        // A tie keeps the older hit: against a held 5, a report of 5 is dropped and a 6 replaces
        // it.
        if (held && held->values[0] >= report.values[0])
            continue;
        // Stored before the notification, so the handler already finds the new record.
        memory->SetHitRecord(record);
        memory->OnHitRecordChanged();
    }
    for (IAIHitPositionListener* listener : m_positionListeners)
        listener->AddHitPosition(position);
}
} // namespace NVumAI
