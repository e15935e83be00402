#pragma once
#include "Base/AppSystem.h"
#include "Online/QuilmChat.h"
#include "Online/QuilmSpawnData.h"

#include <string>

// The raw "connect" option, read by the client when it connects.
inline std::string g_connectText;

// The online service client.
class CQuilmClient : public IAppSystem, public CSingle<CQuilmClient>
{
public:
    enum EConnectionState
    {
        E_CONNECTED = 0,
        E_CONNECTING = 1,
    };

    const char* GetName() const override { return "CQuilmClient"; }

    // Keeps the session alive while the window is inactive.
    void UpdatePing(float seconds) { (void)seconds; }
    void Disconnect() {}
    // Connected only once a connection has reported success.
    int GetConnectionState() const { return m_connectionState; }
    CQuilmChat& GetChat() { return m_chat; }

    // The connected session's spawn data and sense scales; without a
    // connected session nothing changes and GetSenseScales is false.
    void ApplySpawnData(IQuilmPopulationTarget& populations, int32_t reserve) const
    {
        if (const CQuilmSession* session = GetConnectedSession())
            NQuilmSpawnData::ApplySpawnData(*session, populations, reserve);
    }
    bool GetSenseScales(int32_t quilmId, float& smell, float& hearing, float& vision) const
    {
        const CQuilmSession* session = GetConnectedSession();
        return session && NQuilmSpawnData::GetSenseScales(*session, quilmId, smell, hearing, vision);
    }

private:
    const CQuilmSession* GetConnectedSession() const
    {
        return m_connectionState == E_CONNECTED ? m_session : nullptr;
    }

    int m_connectionState = E_CONNECTING;
    // Set by the connection once the client connects.
    const CQuilmSession* m_session = nullptr;
    CQuilmChat m_chat;
};
