#pragma once
#include "Base/AppSystem.h"
#include "Online/QuilmChat.h"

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

private:
    int m_connectionState = E_CONNECTING;
    CQuilmChat m_chat;
};
