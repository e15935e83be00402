#include "Base/Debug.h"
#include "Base/EventSystem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> g_calls;
std::string g_diagnostics;
void CaptureDiagnostics(const char* text) { g_diagnostics += text; }

class CRecorder : public NEvent::CEventHandler
{
public:
    CRecorder(std::string name, const char* events) : m_name(std::move(name))
    {
        m_handle.Parse(events, "", true);
        m_handle.Subscribe(this);
    }
    void HandleEvent(CEventChannel* channel, void*) override
    {
        if (m_handle.Contains(channel))
            g_calls.push_back(m_name);
        if (m_resend)
            m_handle.Send(nullptr);
    }
    CSendEvent m_handle;
    bool m_resend = false;

private:
    std::string m_name;
};

class EventSystemTest : public testing::Test
{
protected:
    void SetUp() override
    {
        g_calls.clear();
        g_diagnostics.clear();
        m_system = std::make_unique<CEventSystem>();
        CEventSystem::SetInstance(m_system.get());
    }
    void TearDown() override
    {
        SetDebugSink(nullptr);
        m_system.reset();
    }
    std::unique_ptr<CEventSystem> m_system;
};

TEST_F(EventSystemTest, DeliversInSubscriptionOrderByLowerCasedName)
{
    CRecorder first("first", "new_game");
    CRecorder second("second", "pause_game NEW_GAME");
    CSendEvent::SendMsg("New_Game", "", nullptr);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"first", "second"}));

    g_calls.clear();
    first.m_handle.Subscribe(&first); // moves to the end
    CSendEvent::SendMsg("new_game", "", nullptr);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"second", "first"}));

    g_calls.clear();
    second.m_handle.Unsubscribe(&second);
    CSendEvent::SendMsg("new_game pause_game", "", nullptr);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"first"}));
}

TEST_F(EventSystemTest, ResendingFromInsideTheChannelIsDropped)
{
    SetDebugSink(&CaptureDiagnostics);
    CRecorder loop("loop", "exit_game");
    loop.m_resend = true;
    CSendEvent::SendMsg("exit_game", "", nullptr);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"loop"}));
    EXPECT_NE(g_diagnostics.find("INFINITE LOOPS ARE NOT ALLOWED"), std::string::npos);
}

TEST_F(EventSystemTest, DestroyedHandlerLeavesNoDanglingEntry)
{
    {
        CRecorder gone("gone", "resume_game");
    }
    CRecorder stays("stays", "resume_game");
    CSendEvent::SendMsg("resume_game", "", nullptr);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"stays"}));
}
} // namespace
