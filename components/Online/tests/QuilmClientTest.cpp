/*
 * Runs a CQuilmClient against a fake HTTPS service and a fake game host, and checks both ends: the
 * requests the service logged, and the events, items and icons the host received. The fixture
 * prepares the event system, certificates and a temporary folder; Connect waits for the connect to
 * finish, and BeatUntilServiceHeartbeats runs frames until enough heartbeats arrived. Replies
 * given to Answer are used up by the requests that follow, so a test queues a reply just before
 * the call meant to get it. Tests without the fixture cover the weather conversion and a client
 * that has no address.
 */
#include "Online/QuilmClient.h"
#include "Online/QuilmClientHost.h"
#include "Online/QuilmJson.h"
#include "Online/QuilmSession.h"
#include "QuilmFakeService.h"
#include "StandinCertificates.h"

#include "Base/Debug.h"
#include "Base/EventHandler.h"
#include "Base/EventSystem.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"
#include "TestSupport/WaitUntil.h"

#include <gtest/gtest.h>
#include <FreeImage.h>
#include <json/json.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <thread>

namespace QuilmClientTests
{
// The game as a test plays it: a player that may be there, and a log of
// what the client asked of the UI and the populations.
class CFakeClientHost final : public IQuilmClientHost
{
public:
    bool GetPlayer(SQuilmPlayerReport& out) const override
    {
        // Filled even when there is no player; the return value alone says whether the report
        // counts.
        out = player;
        return hasPlayer;
    }
    float GetWeatherValue() const override { return weather; }
    float GetTimeOfDay() const override { return hours; }
    bool IsGameRunning() const override { return running; }
    void SendBridgeEvent(int32_t slot, const char* name) override
    {
        // Slot and name share one string, as in "1:gui_hide_message". Population changes go into
        // the same log, so a test can check the order across both kinds.
        bridge.push_back(std::to_string(slot) + ":" + name);
    }
    void PostUiEvent(const char* name) override { ui.push_back(name); }
    void SetPopulationGroup(int32_t population, int32_t group) override
    {
        bridge.push_back("population " + std::to_string(population) + " group " + std::to_string(group));
    }
    void ClearItems() override { items.clear(); }
    void AddItem(const SQuilmItemRecord& item) override { items.push_back(item); }
    void RebuildItemGuidIndex() override {}
    void SetAmmunitionFactors(const SQuilmAmmunitionFactors&) override {}
    void StreamIcon(const std::string& path) override { icons.push_back(path); }
    size_t CountUi(const std::string& name) const { return size_t(std::count(ui.begin(), ui.end(), name)); }

    // The fractions are there to show truncation: the heartbeat must carry -1, 200 and 3, and the
    // disconnect a distance of 25.
    SQuilmPlayerReport player{-1.7f, 200.9f, 3.2f, 2, 25.5f};
    bool hasPlayer = true;
    float weather = 1.0f;
    // 10.51 hours are 630.6 minutes, which the heartbeat must send as 630.
    float hours = 10.51f;
    bool running = false;
    std::vector<std::string> bridge;
    std::vector<std::string> ui;
    std::vector<SQuilmItemRecord> items;
    std::vector<std::string> icons;
};

// Counts the pause_game events, which the client sends while its connection is failing.
class CPauseCounter final : public NEvent::CEventHandler
{
public:
    void HandleEvent(CEventChannel*, void*) override { ++count; }
    int count = 0;
};

// A client on an HTTPS fake service that the test's authority signed, with
// the event system its events go through.
class QuilmClientTest : public testing::Test
{
protected:
    QuilmClientTest()
    {
        // Set before the subscription below and before any client exists, so that both use this
        // event system.
        CEventSystem::SetInstance(&m_events);
        // The transfers' diagnostic files go to the working folder.
        std::filesystem::current_path(m_temp.Path());
        m_pause.Resubscribe(&m_pauseCounter, "pause_game");
        std::string error;
        EXPECT_TRUE(NQuilmStandin::WriteCertificates(m_temp.Path(), error)) << error;
        const std::filesystem::path folder = m_temp.Path();
        m_service = std::make_unique<NQuilmTest::CFakeService>((folder / "server.pem").string(),
                                                               (folder / "server.key").string());
        // The client checks the service's certificate against this authority, so without it the
        // TLS handshakes would fail.
        m_settings.SetString(CPropertyContainer::MakeKey("ca_file"), (folder / "ca.pem").string().c_str());
        // Time-outs a loaded test machine's TLS handshakes stay well inside.
        m_settings.SetInt(CPropertyContainer::MakeKey("connect_timeout"), 20);
        m_settings.SetInt(CPropertyContainer::MakeKey("low_speed_time"), 20);
    }
    ~QuilmClientTest() override
    {
        // The client goes first, while the service, the settings, the host and the event system it
        // works with still exist.
        m_client.reset();
        m_pause.Unsubscribe(&m_pauseCounter);
        CEventSystem::SetInstance(nullptr);
        // Leaves the temporary folder before m_temp is destroyed, since some platforms refuse to
        // remove a process's current folder.
        std::filesystem::current_path(m_previousFolder);
    }

    CQuilmClient& Connect(const std::string& address)
    {
        m_client = std::make_unique<CQuilmClient>(&m_host, address, 77);
        EXPECT_TRUE(m_client->InitializeSystem(&m_settings));
        m_client->StartConnection();
        // Waits for the state to leave 1, so a refused connect ends the wait as well as a good
        // one. Tests that need a connection check the state themselves.
        EXPECT_TRUE(NTest::WaitUntil(
            Nap, [&] { return m_client->GetConnectionState() != 1; }, "the connect"));
        return *m_client;
    }
    CQuilmClient& Connect() { return Connect("https://" + m_service->Host() + "/s1/"); }

    static void Nap() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
    int32_t HeartbeatState() const { return m_client->GetConnection()->GetHeartbeatState(); }
    // The pending request and the heartbeat have separate states, so both are waited for. A failed
    // ASSERT leaves only this helper, not the test that called it.
    void WaitForWorker()
    {
        ASSERT_TRUE(NTest::WaitUntil(
            Nap,
            [&] { return m_client->GetConnection()->GetPendingRequest() == CQuilmConnection::REQUEST_NONE; },
            "the worker"));
        ASSERT_TRUE(NTest::WaitUntil(
            Nap, [&] { return HeartbeatState() != CQuilmConnection::HEARTBEAT_PENDING; }, "the heartbeat"));
    }
    // Frames of a little over a second, each heartbeat finished before the
    // next frame, until the service has seen `count` heartbeats in all.
    void BeatUntilServiceHeartbeats(size_t count)
    {
        // The bound of 200 frames turns a heartbeat that never goes out into a failed check
        // instead of an endless loop.
        for (int frame = 0; frame < 200 && ServiceCalls("heartbeat") < count; ++frame)
        {
            // Just over one second, because a frame of exactly one second does not yet start a
            // heartbeat.
            m_client->Update(1.01f);
            WaitForWorker();
        }
        ASSERT_EQ(ServiceCalls("heartbeat"), count);
    }
    // Counts the logged requests whose path contains the method after a slash. The slash keeps
    // "connect" from also matching "disconnect".
    size_t ServiceCalls(const std::string& method)
    {
        size_t calls = 0;
        for (const auto& request : m_service->Log())
            calls += request.path.find("/" + method) != std::string::npos;
        return calls;
    }
    // The last matching request wins; the result is empty when the service saw none.
    std::string LastQuery(const std::string& method)
    {
        std::string query;
        for (const auto& request : m_service->Log())
            if (request.path.find("/" + method) != std::string::npos)
                query = request.query;
        return query;
    }

    // Initialized before the constructor body changes the working folder, so it holds the folder
    // to go back to.
    const std::filesystem::path m_previousFolder = std::filesystem::current_path();
    CEventSystem m_events;
    CPauseCounter m_pauseCounter;
    CSendEvent m_pause;
    NTest::CTempFolder m_temp;
    std::unique_ptr<NQuilmTest::CFakeService> m_service;
    CPropertyContainer m_settings;
    CFakeClientHost m_host;
    // Declared last, so that even without the explicit reset it would be destroyed before the
    // members it refers to.
    std::unique_ptr<CQuilmClient> m_client;
};

TEST(QuilmClient, WeatherIndexSpansTheWeatherValuesAndClamps)
{
    // The index is (value - 0.5) / 1.5 * 10, truncated and held within 0 to 10: 0.64 gives 0.93
    // and so 0, 0.66 gives 1.07 and so 1, and 1.0 gives 3.33 and so 3. NaN counts as 0.
    const struct
    {
        float value;
        int32_t index;
    } cases[] = {{0.5f, 0},
                 {0.64f, 0},
                 {0.66f, 1},
                 {1.0f, 3},
                 {2.0f, 10},
                 {0.0f, 0},
                 {9.0f, 10},
                 {std::numeric_limits<float>::quiet_NaN(), 0},
                 {std::numeric_limits<float>::infinity(), 10}};
    for (const auto& c : cases)
        EXPECT_EQ(CQuilmClient::WeatherToIndex(c.value), c.index) << c.value;
}

// The service's start weather comes back unchanged in the heartbeat; an
// index outside 0..10 is clamped first.
TEST(QuilmClient, EveryServiceWeatherIndexComesBackFromTheHeartbeat)
{
    for (int32_t index = 0; index <= 10; ++index)
    {
        // WeatherToIndex truncates, so a value a hair below its step would come back one too low.
        // Index 3, for example, becomes 0.95 and must return as 3.
        const float value = CQuilmClient::IndexToWeather(float(index));
        EXPECT_NEAR(value, float(index) / 10.0f * 1.5f + 0.5f, 1e-6f) << index;
        EXPECT_EQ(CQuilmClient::WeatherToIndex(value), index);
    }
    EXPECT_FLOAT_EQ(CQuilmClient::IndexToWeather(-3.0f), 0.5f);
    EXPECT_FLOAT_EQ(CQuilmClient::IndexToWeather(25.0f), 2.0f);
    // NaN passes through this direction unclamped; WeatherToIndex is the one that turns it into 0.
    EXPECT_TRUE(std::isnan(CQuilmClient::IndexToWeather(std::numeric_limits<float>::quiet_NaN())));
}

TEST(QuilmClient, WithoutAConnectOptionNothingStartsAndNothingIsSent)
{
    CQuilmClient client;
    EXPECT_TRUE(client.InitializeSystem(nullptr));
    EXPECT_FALSE(client.IsEnabled());
    client.StartConnection();
    // Both times are well past the heartbeat and ping countdowns, so the silence comes from the
    // client being disabled and not from a timer still running.
    client.Update(2.0f);
    client.UpdatePing(100.0f);
    client.EndSession();
    EXPECT_EQ(client.GetConnectionState(), CQuilmClient::E_IDLE);
    EXPECT_EQ(client.GetConnection()->GetPendingRequest(), CQuilmConnection::REQUEST_NONE);
}

TEST_F(QuilmClientTest, HeartbeatsFollowTheCountdownAndTheToggle)
{
    CQuilmClient& client = Connect();
    ASSERT_EQ(client.GetConnectionState(), CQuilmClient::E_CONNECTED);
    // Exactly one second leaves the countdown at 0: no heartbeat yet.
    client.Update(1.0f);
    EXPECT_EQ(HeartbeatState(), CQuilmConnection::HEARTBEAT_NONE);
    // The extra hundredth takes the countdown below 0. The heartbeat may already be finished when
    // it is checked, so any state other than NONE will do.
    client.Update(0.01f);
    EXPECT_NE(HeartbeatState(), CQuilmConnection::HEARTBEAT_NONE);
    WaitForWorker();

    // The position truncated toward zero, the time in whole minutes, the
    // stance and the weather index reach the service.
    BeatUntilServiceHeartbeats(1);
    const std::string query = LastQuery("heartbeat");
    // Compared with the fake host's values: x -1.7 becomes -1 and not -2, and weather 1.0 becomes
    // index 3.
    for (const char* field : {"xpos=-1&", "ypos=200&", "zpos=3&", "pose=2&", "time_of_day=630&", "weather=3"})
        EXPECT_NE(query.find(field), std::string::npos) << field << " in " << query;

    // Toggled off, neither heartbeats nor pings go; toggled again, both do.
    CSendEvent::SendMsg("quilm_toggle_heartbeat", "", nullptr);
    EXPECT_FALSE(client.IsHeartbeatEnabled());
    // Remembered rather than assumed to be 0, so the later check counts only the ping caused
    // below.
    const size_t pings = ServiceCalls("ping");
    // 25 frames, each long enough for a heartbeat, and then more than a full ping interval: with
    // the toggle off none of it may reach the worker.
    for (int i = 0; i < 25; ++i)
        client.Update(1.01f);
    client.UpdatePing(61.0f);
    EXPECT_EQ(client.GetConnection()->GetPendingRequest(), CQuilmConnection::REQUEST_NONE);
    CSendEvent::SendMsg("quilm_toggle_heartbeat", "", nullptr);
    // A countdown that reaches exactly 0 pings.
    client.UpdatePing(59.0f);
    // The 61 seconds passed while toggled off did not count, so after 59 more the ping is still
    // one second away.
    EXPECT_EQ(client.GetConnection()->GetPendingRequest(), CQuilmConnection::REQUEST_NONE);
    client.UpdatePing(1.0f);
    EXPECT_TRUE(NTest::WaitUntil(
        Nap, [&] { return ServiceCalls("ping") == pings + 1; }, "the ping"));
    WaitForWorker();
    // Counted from the start of the service: one heartbeat before the toggle and one after it.
    BeatUntilServiceHeartbeats(2);
}

TEST_F(QuilmClientTest, FailedHeartbeatsBringTheConnectScreenUntilOneSucceeds)
{
    CQuilmClient& client = Connect();
    BeatUntilServiceHeartbeats(1);
    EXPECT_EQ(m_host.CountUi("gui_connect_succesful"), 0u) << "not at start-up";
    // Three failures, one more than the client bears without a word. They are queued only after
    // the first good heartbeat, so that one is not affected.
    for (int i = 0; i < 3; ++i)
        m_service->Answer({500, "<html>down</html>"});
    BeatUntilServiceHeartbeats(2);
    // Two failures are borne; from then on each request goes out.
    BeatUntilServiceHeartbeats(4);
    EXPECT_EQ(HeartbeatState(), CQuilmConnection::HEARTBEAT_FAILED);
    // The third failure arrived after the last Update, so no frame has acted on it yet.
    EXPECT_EQ(m_host.CountUi("gui_show_connect_screen"), 0u);

    // Every frame while it failed: the connect screen and a pause.
    const int pausesBefore = m_pauseCounter.count;
    // These frames may start a heartbeat of their own, which is why the test waits for the worker
    // before it goes on.
    client.Update(0.6f);
    client.Update(0.6f);
    EXPECT_EQ(m_host.CountUi("gui_show_connect_screen"), 2u);
    EXPECT_EQ(m_pauseCounter.count, pausesBefore + 2);
    EXPECT_EQ(client.GetConnectAnimationCounter(), 1);
    EXPECT_FALSE(client.IsReconnected());

    // The next good heartbeat ends it, once.
    WaitForWorker();
    // The three queued failures are used up, so the fifth heartbeat gets the service's normal
    // answer.
    BeatUntilServiceHeartbeats(5);
    // Two frames but a single event: the second frame must not announce the recovery again.
    client.Update(0.1f);
    client.Update(0.1f);
    EXPECT_EQ(m_host.CountUi("gui_connect_succesful"), 1u);
    EXPECT_TRUE(client.IsReconnected());
}

TEST_F(QuilmClientTest, MissionNoticesWaitForRunAndShowTwoSecondsApart)
{
    CQuilmClient& client = Connect();
    // One reply with three updates: a completed mission, a completed objective and a population
    // change. The host must see them in this order.
    m_service->Answer({200, R"({"err":0,"updates":[{"update":2,"mission":4},
        {"update":1,"mission":4,"objective":1},{"update":5,"population_id":101,"group":2}]})"});
    BeatUntilServiceHeartbeats(1);
    // Outside RUN the notices stay with the connection.
    client.Update(5.0f);
    EXPECT_TRUE(m_host.bridge.empty());

    m_host.running = true;
    // Once the game runs, the first notice needs no waiting time, so a frame of length 0 is
    // enough.
    client.Update(0.0f);
    ASSERT_EQ(m_host.bridge.size(), 1u);
    EXPECT_EQ(m_host.bridge[0], "1:gui_show_mission_complete");
    // Exactly 2 seconds is not enough; the hundredth in the next frame brings the second notice.
    client.Update(2.0f);
    EXPECT_EQ(m_host.bridge.size(), 1u) << "2 s is not yet past";
    client.Update(0.01f);
    ASSERT_EQ(m_host.bridge.size(), 2u);
    EXPECT_EQ(m_host.bridge[1], "1:gui_show_objective_complete");
    client.Update(2.01f);
    ASSERT_EQ(m_host.bridge.size(), 3u);
    // The reply's group 2 reaches the host as 1, one lower. The change takes its turn in the queue
    // like the notices, 2 seconds after the one before.
    EXPECT_EQ(m_host.bridge[2], "population 101 group 1");
    client.Update(2.01f);
    ASSERT_EQ(m_host.bridge.size(), 4u);
    // With the queue empty, one last step hides the message. After that nothing more is sent,
    // however much time passes.
    EXPECT_EQ(m_host.bridge[3], "1:gui_hide_message");
    client.Update(5.0f);
    EXPECT_EQ(m_host.bridge.size(), 4u);
}

TEST_F(QuilmClientTest, EndingTheSessionSendsTheStatisticsAndWaitsForTheWorker)
{
    CQuilmClient& client = Connect();
    SQuilmSessionStatistics& statistics = client.GetStatistics();
    statistics.shotsFired = 9;
    statistics.shotsHit = 4;
    statistics.animalsKilled = 1;
    client.EndSession();
    // Checked without waiting, since EndSession returns only when the disconnect is done.
    EXPECT_EQ(client.GetConnectionState(), CQuilmClient::E_IDLE);
    const std::string query = LastQuery("disconnect");
    // The distance comes from the fake host's player, 25.5 cut to 25; the shots come from the
    // statistics set above.
    for (const char* field : {"distance_travelled=25&", "shots_fired=9&", "shots_hit=4&"})
        EXPECT_NE(query.find(field), std::string::npos) << field << " in " << query;
    // A later session connects again.
    client.StartConnection();
    EXPECT_TRUE(NTest::WaitUntil(
        Nap, [&] { return client.GetConnectionState() == 0; }, "the reconnect"));
}

// A closed window disconnects at once; the game's end may come after the
// worker is done, and still reports the session's end.
TEST_F(QuilmClientTest, ADisconnectDoneBeforeTheGamesEndStillEndsTheSession)
{
    CQuilmClient& client = Connect();
    client.Disconnect();
    ASSERT_TRUE(NTest::WaitUntil(
        Nap, [&] { return client.GetConnectionState() == CQuilmClient::E_IDLE; }, "the disconnect"));
    std::string said;
    {
        NTest::CDiagnostics diagnostics;
        // Called twice on purpose: the second call must neither report the end again nor send
        // another disconnect.
        client.EndSession();
        client.EndSession();
        said = diagnostics.Text();
    }
    EXPECT_NE(said.find("CQuilmClient: session ended"), std::string::npos) << said;
    // The first and the last match are at the same place, so the text occurs exactly once.
    EXPECT_EQ(said.find("session ended"), said.rfind("session ended")) << said;
    EXPECT_EQ(ServiceCalls("disconnect"), 1u);
}

// A disconnect the service never answers is said once; the session still ends.
TEST_F(QuilmClientTest, ADisconnectTheServiceDoesNotTakeIsReportedOnceAndTheSessionEnds)
{
    CQuilmClient& client = Connect();
    // Stopped after the connect, so that the disconnect is the request that finds no service.
    m_service->Stop();
    std::string said;
    {
        NTest::CDiagnostics diagnostics;
        client.EndSession();
        client.EndSession();
        said = diagnostics.Text();
    }
    // The failed state is kept and does not turn into E_IDLE, so a caller can still tell how the
    // session ended.
    EXPECT_EQ(client.GetConnectionState(), CQuilmConnection::STATE_DISCONNECT_FAILED);
    const char* failed =
        "CQuilmClient: the service did not take the disconnect; the session ends without it\n";
    EXPECT_NE(said.find(failed), std::string::npos) << said;
    EXPECT_EQ(said.find(failed), said.rfind(failed)) << said;
    EXPECT_NE(said.find("CQuilmClient: session ended after"), std::string::npos) << said;
    EXPECT_EQ(said.find("session ended"), said.rfind("session ended")) << said;
}

TEST_F(QuilmClientTest, WithReportingOffNoHeartbeatGoesAndTheWorkerStopsWithoutADisconnect)
{
    CQuilmClient& client = Connect();
    client.SetEventReportingEnabled(false);
    // 30 frames, each past the one-second countdown, so only the reporting flag can be holding the
    // heartbeats back.
    for (int i = 0; i < 30; ++i)
        client.Update(1.01f);
    EXPECT_EQ(HeartbeatState(), CQuilmConnection::HEARTBEAT_NONE);
    client.EndSession();
    EXPECT_EQ(ServiceCalls("disconnect"), 0u);
    EXPECT_EQ(ServiceCalls("heartbeat"), 0u);
}

TEST_F(QuilmClientTest, WithoutAPlayerNoHeartbeatIsAsked)
{
    m_host.hasPlayer = false;
    CQuilmClient& client = Connect();
    // 1.5 seconds is past the countdown; the missing player is what stops the heartbeat.
    client.Update(1.5f);
    EXPECT_EQ(HeartbeatState(), CQuilmConnection::HEARTBEAT_NONE);
}

// The getters answer from the connect reply only while connected; the
// player's textures fall back to 0 without a session.
TEST_F(QuilmClientTest, GameDataGettersAnswerOnlyWhileConnected)
{
    CQuilmClient offline;
    ASSERT_TRUE(offline.InitializeSystem(nullptr));
    SQuilmExpeditionStart start;
    // A marker value: the failed call must leave the caller's structure as it was.
    start.reserve = 42;
    EXPECT_FALSE(offline.GetExpeditionStart(start));
    EXPECT_EQ(start.reserve, 42);
    // Four different markers, so that a getter which writes in spite of failing shows up, and
    // which one it was.
    int32_t hand = 5, body = 6, value = 7, tutorial = 8;
    EXPECT_FALSE(offline.GetConnection()->GetPlayerTextures(hand, body));
    EXPECT_EQ(hand, 0);
    EXPECT_EQ(body, 0);
    EXPECT_FALSE(offline.GetConnection()->GetPocketSlots(value));
    EXPECT_FALSE(offline.GetScenarioCount(value, tutorial));
    EXPECT_FALSE(offline.GetMiniGameHighScore(value));
    EXPECT_EQ(value, 7);
    EXPECT_EQ(tutorial, 8);
    EXPECT_EQ(offline.GetNumFilesUploading(), 0);

    // Queued before Connect, so this is the reply to the connect request, from which the getters
    // below are answered.
    m_service->Answer({200, R"({"err":0,"expedition":{"lodge":305,"x":4,"y":-2,"z":9,"dir_x":0,"dir_y":0,
        "dir_z":-1000,"start_time":480,"weather":3,"mode":1,"tutorial":0,
        "tutorial_data":[{"crc32":7,"id":"hunt","url":"https://host/hunt.scn","x":1,"y":2,"z":3}]},
        "global":{"slot_delta":2,"hand_texture":3,"body_texture":4}})"});
    CQuilmClient& client = Connect();
    ASSERT_EQ(client.GetConnectionState(), CQuilmClient::E_CONNECTED);
    ASSERT_TRUE(client.GetExpeditionStart(start));
    EXPECT_EQ(start.reserve, 3);
    EXPECT_EQ(start.position, CVector3f(4.0f, -2.0f, 9.0f));
    // Directions travel in thousandths: dir_z -1000 becomes -1.0. The position above arrives in
    // whole units.
    EXPECT_EQ(start.direction, CVector3f(0.0f, 0.0f, -1.0f));
    EXPECT_EQ(start.mode, 1);
    ASSERT_TRUE(client.GetConnection()->GetPlayerTextures(hand, body));
    EXPECT_EQ(hand, 3);
    EXPECT_EQ(body, 4);
    ASSERT_TRUE(client.GetConnection()->GetPocketSlots(value));
    EXPECT_EQ(value, 2);
    ASSERT_TRUE(client.GetScenarioCount(value, tutorial));
    EXPECT_EQ(value, 1);
    EXPECT_EQ(tutorial, 0);
    uint32_t checksum = 0;
    std::string id, url;
    CVector3f position;
    ASSERT_TRUE(client.GetScenarioEntry(0, checksum, id, url, position));
    EXPECT_EQ(checksum, 7u);
    EXPECT_EQ(id, "hunt");
    EXPECT_EQ(position, CVector3f(1.0f, 2.0f, 3.0f));
    // The reply listed a single scenario, so index 1 is already past the end.
    EXPECT_FALSE(client.GetScenarioEntry(1, checksum, id, url, position));
    ASSERT_TRUE(client.GetMiniGameHighScore(value));
    // The reply holds no high score; the getter still succeeds and gives 0.
    EXPECT_EQ(value, 0);

    // A confirmed kill is handed out once.
    m_service->Answer({200, R"({"err":0,"updates":[{"update":6,"score":"135","individual":42,"trophy_shot":1}]})"});
    BeatUntilServiceHeartbeats(1);
    std::string individual;
    int32_t score = 0;
    bool trophyShot = false;
    ASSERT_TRUE(client.IsTrophyShotAllowed(trophyShot));
    EXPECT_TRUE(trophyShot);
    ASSERT_TRUE(client.GetConnection()->TakeConfirmKillScore(individual, score));
    // The reply has the individual as a number and the score as text; they come out the other way
    // round, as the string "42" and the integer 135.
    EXPECT_EQ(individual, "42");
    EXPECT_EQ(score, 135);
    // The second take also returns true, so a caller must look at the values: an empty individual
    // and a score of -1 mean that there is no new kill.
    ASSERT_TRUE(client.GetConnection()->TakeConfirmKillScore(individual, score));
    EXPECT_EQ(individual, "");
    EXPECT_EQ(score, -1);
}

// The front end's conversions: positions truncated toward zero, scaled
// values truncated after scaling, and values no integer holds saturated.
TEST_F(QuilmClientTest, ReportsConvertTheirValuesAndRaiseTheirCounters)
{
    CQuilmClient& client = Connect();
    ASSERT_EQ(client.GetConnectionState(), CQuilmClient::E_CONNECTED);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const CVector3f player(-0.9f, 10.99f, 2.5f);
    // The view direction is sent in thousandths, so 0.6 becomes 600 and -0.8 becomes -800; the NaN
    // becomes 0. The player's -0.9 is cut to 0, not to -1.
    client.ReportShot(player, CVector3f(0.6f, -0.8f, nan), 1, 2, 3, 4, 5, 600, 7);
    // 3e10 is beyond what an int32_t holds, so x and y must stop at its largest and smallest
    // value.
    client.ReportAnimalHit(player, 1, 0, 9, CVector3f(3e10f, -3e10f, nan), 0, 450, 3, 4, 5, {1, 3}, {"Head"}, 2,
                           true, 7);
    // 0.456 is sent as 45 percent, since 45.6 is truncated, and 1.5 seconds as 1500 milliseconds.
    client.ReportAnimalViewed(player, 0, 9, CVector3f(1.0f, 2.0f, 3.0f), 0.456f, 1.5f);
    client.ReportTimeTaken(9, 12.9f);
    client.ReportMiniGameScore(2, 300);
    client.SendChatStatus("all", "away", 1);
    CQuilmConnection& connection = *client.GetConnection();
    connection.QueueTrack(player, 0, 9, CVector3f(-5.5f, 0.0f, 5.5f), 2);
    connection.QueuePlayerReason(player, 3);
    connection.QueuePlayerPosition(player);
    connection.QueuePlayerPositionExit(player);
    connection.QueueShotsAndItems(nullptr);
    // The trophy's measurements are scaled by 1000 as well: 0.7 comes back as a left_palm_width of
    // 700.
    const float trophy[11] = {4, 5, 1, 0, 0.7f, 0.25f, 0.5f, 0.5f, 0.1f, 0.1f, nan};
    client.ReportTrophy(9, trophy);

    // Copied while the events are still queued, to be compared later with what the heartbeat
    // really sent.
    const Json::Value events = connection.WithSession([](CQuilmSession& session) { return session.CopyEvents(); });
    std::vector<int> codes;
    for (const Json::Value& record : events)
        codes.push_back(record["event"].asInt());
    // One code for each of the twelve calls above, in the order of the calls.
    EXPECT_EQ(codes, (std::vector<int>{21, 1, 11, 13, 17, 15, 12, 16, 18, 19, 20, 22}));
    const Json::Value& shot = events[0];
    EXPECT_EQ(shot["player_x"].asInt(), 0);
    EXPECT_EQ(shot["player_y"].asInt(), 10);
    EXPECT_EQ(shot["player_z"].asInt(), 2);
    EXPECT_EQ(shot["view_x"].asInt(), 600);
    EXPECT_EQ(shot["view_y"].asInt(), -800);
    EXPECT_EQ(shot["view_z"].asInt(), 0);
    EXPECT_EQ(events[1]["x"].asInt(), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(events[1]["y"].asInt(), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(events[1]["z"].asInt(), 0);
    EXPECT_EQ(events[1]["organ1"].asInt(), 5);
    EXPECT_EQ(events[1]["organ2"].asInt(), 3);
    EXPECT_EQ(events[2]["percentage"].asInt(), 45);
    EXPECT_EQ(events[2]["milliseconds_viewed"].asInt(), 1500);
    EXPECT_EQ(events[3]["time_taken"].asInt(), 12);
    EXPECT_EQ(events[5]["message"].asString(), "away");
    EXPECT_EQ(events[6]["x"].asInt(), -5);
    EXPECT_EQ(events[11]["features"]["left_palm_width"].asInt(), 700);
    EXPECT_EQ(events[11]["features"]["greatest_span"].asInt(), 0);

    // A shot is counted by the weapon, not by its report.
    const SQuilmSessionStatistics& statistics = client.GetStatistics();
    EXPECT_EQ(statistics.shotsFired.load(), 0);
    EXPECT_EQ(statistics.shotsHit.load(), 1);
    EXPECT_EQ(statistics.animalsKilled.load(), 0);
    EXPECT_EQ(statistics.animalsSpotted.load(), 1);
    // The one count comes from the client's own reports; QueueTrack was called on the connection
    // directly and adds none.
    EXPECT_EQ(statistics.animalsTracked.load(), 1);

    // One heartbeat carries them all in order; the disconnect the counters.
    BeatUntilServiceHeartbeats(1);
    std::string sent;
    for (const auto& request : m_service->Log())
        if (request.path.find("/heartbeat") != std::string::npos)
            sent = request.events;
    Json::Value sentEvents;
    // Parsed again so that the comparison is by value and does not depend on how the text was laid
    // out.
    ASSERT_TRUE(NQuilm::ParseText(sent.data(), sent.data() + sent.size(), sentEvents, nullptr)) << sent;
    EXPECT_EQ(sentEvents, events);
    client.EndSession();
    const std::string query = LastQuery("disconnect");
    // The closing '&' keeps shots_hit=1 from matching a longer number such as 10; the last field
    // has none after it.
    for (const char* field : {"shots_fired=0&", "shots_hit=1&", "animals_killed=0&", "animals_spotted=1&",
                              "animals_tracked=1"})
        EXPECT_NE(query.find(field), std::string::npos) << field << " in " << query;
}

// Reporting off, nothing is queued or counted; not connected, nothing is
// queued but tracking still counts.
TEST_F(QuilmClientTest, ReportsFollowTheReportingFlagAndTheConnection)
{
    CQuilmClient offline;
    ASSERT_TRUE(offline.InitializeSystem(nullptr));
    // Without a connection the message is refused, and the return value says so.
    EXPECT_FALSE(offline.GetConnection()->QueueChatMessage("all", 1, "hello"));
    offline.ReportTimeTaken(1, 2.0f);
    offline.ReportAnimalViewed(CVector3f(), 0, 1, CVector3f(), 1.0f, 1.0f);
    EXPECT_EQ(offline.GetStatistics().animalsTracked.load(), 1);
    EXPECT_EQ(offline.GetStatistics().animalsSpotted.load(), 1);
    EXPECT_EQ(offline.GetConnection()->WithSession([](CQuilmSession& session) { return session.GetEventCount(); }),
              0);

    CQuilmClient& client = Connect();
    // Queued while reporting is still on; this is the one event that the last check finds.
    EXPECT_TRUE(client.GetConnection()->QueueChatMessage("all", 1, "hello"));
    client.SetEventReportingEnabled(false);
    client.ReportShot(CVector3f(), CVector3f(), 0, 0, 0, 0, 0, 0, 1);
    client.ReportAnimalHit(CVector3f(), 0, 0, 1, CVector3f(), 0, 0, 0, 0, 0, {}, {}, 0, false, 1);
    client.ReportTimeTaken(1, 2.0f);
    client.SendChatStatus("all", "away", 1);
    // A new client has its own statistics, so the counts of the offline one above do not show
    // here.
    EXPECT_EQ(client.GetStatistics().shotsHit.load(), 0);
    EXPECT_EQ(client.GetStatistics().animalsTracked.load(), 0);
    EXPECT_EQ(client.GetConnection()->WithSession([](CQuilmSession& session) { return session.GetEventCount(); }),
              1);
}

// The service's list replaces the game's items only while connected.
TEST_F(QuilmClientTest, TheItemListLoadsOnlyWhileConnected)
{
    CQuilmClient offline(&m_host);
    ASSERT_TRUE(offline.InitializeSystem(nullptr));
    // Two placeholder items: if the offline client cleared or replaced the list, the count would
    // change.
    m_host.items.resize(2);
    EXPECT_FALSE(offline.LoadInventory());
    EXPECT_EQ(m_host.items.size(), 2u);

    m_service->Answer({200, R"({"err":0,"inventory":[{"guid":"a","item_id":3,"type":4},{"guid":"b","type":9}]})"});
    CQuilmClient& client = Connect();
    ASSERT_TRUE(client.LoadInventory());
    // Only a is taken from the two entries; b, which has no item_id and a different type, is left
    // out.
    ASSERT_EQ(m_host.items.size(), 1u);
    EXPECT_EQ(m_host.items[0].guid, "a");
}

TEST_F(QuilmClientTest, ARefusedSessionReportsItsState)
{
    // The service answers, but with an error code in the reply, which must give the refused state
    // rather than a failed transfer.
    m_service->Answer({200, R"({"err":3})"});
    EXPECT_EQ(Connect().GetConnectionState(), CQuilmClient::E_CONNECT_REFUSED);
}
// The icons directory of a test, in the process's path manager while it lives.
struct SIconsDirectory
{
    explicit SIconsDirectory(const std::string& folder)
    {
        paths.SetDirectory(CPathManager::KeyOf("IconsDirectory"), folder + "/Icons\\");
        std::filesystem::create_directories(folder + "/Icons");
        // Made current only after the directory is set, and taken back in the destructor before
        // the member it points to is gone.
        CPathManager::SetInstance(&paths);
    }
    ~SIconsDirectory() { CPathManager::SetInstance(nullptr); }
    CPathManager paths;
};

// Builds a tiny JPEG in memory for the fake service to serve. The result is empty when an encoding
// step fails.
std::string SmallJpeg()
{
    FIBITMAP* image = FreeImage_Allocate(4, 4, 24);
    FIMEMORY* memory = FreeImage_OpenMemory();
    std::string bytes;
    BYTE* data = nullptr;
    DWORD size = 0;
    // FreeImage_AcquireMemory gives a pointer into the memory stream, so the bytes must be copied
    // before the stream is closed.
    if (image && memory && FreeImage_SaveToMemory(FIF_JPEG, image, memory, JPEG_DEFAULT) &&
        FreeImage_AcquireMemory(memory, &data, &size))
        bytes.assign(reinterpret_cast<const char*>(data), size);
    FreeImage_CloseMemory(memory);
    FreeImage_Unload(image);
    return bytes;
}

// The heartbeat's messages reach the chat and the notice store in RUN; the
// notice's picture comes through the connection once, then from the cache.
TEST_F(QuilmClientTest, ServiceMessagesReachTheChatAndNoticesFetchTheirPictureOnce)
{
    const SIconsDirectory icons(m_temp.Path());
    CQuilmClient& client = Connect();
    const std::string picture = "https://" + m_service->Host() + "/files/welcome.jpg";
    // Three messages in one reply: type 1 puts ann online, type 0 is a line of chat from her, and
    // type 100 is a notice whose destination is the address of its picture.
    m_service->Answer({200, R"({"err":0,"updates":[{"update":3,"type":1,"destination":"ann","text":"on"},
        {"update":3,"type":0,"destination":"ann","text":"hello"},
        {"update":3,"type":100,"destination":")" + picture + R"(","text":"Welcome","colour":4278190208,"timer":300}]})"});
    BeatUntilServiceHeartbeats(1);
    // Queued after the heartbeat is done. The frames below have length 0 and start no new
    // heartbeat, so the picture request is the one that gets this reply.
    m_service->Answer({200, SmallJpeg()});
    client.Update(0.0f);
    EXPECT_EQ(m_host.CountUi("gui_show_notification"), 0u) << "outside RUN";

    m_host.running = true;
    client.Update(0.0f);
    EXPECT_EQ(m_host.CountUi("gui_show_notification"), 1u);
    EXPECT_EQ(ServiceCalls("files"), 1u);
    ASSERT_EQ(client.GetChat().GetFriends().size(), 1u);
    EXPECT_TRUE(client.GetChat().GetFriends()[0].online);
    // Only the type 0 message became a row; the other two went to the friend list and the notices.
    ASSERT_EQ(client.GetChat().GetRows().size(), 1u);
    EXPECT_EQ(client.GetChat().GetRows()[0].text, "hello");
    client.Update(0.0f);
    std::string path = CQuilmNotifications::MakeNotificationIconPath(picture);
    // The icons directory was set with a closing backslash, while the host receives the path with
    // forward slashes.
    std::replace(path.begin(), path.end(), '\\', '/');
    EXPECT_EQ(m_host.icons, std::vector<std::string>{path});

    CQuilmNotification notice;
    ASSERT_TRUE(client.GetNotifications().TakeNotice(notice));
    EXPECT_EQ(notice.kind, 100);
    // The timer counts hundredths of a second: 300 gives 3.0 seconds.
    EXPECT_FLOAT_EQ(notice.duration, 3.0f);
    // The colour is larger than a signed 32-bit integer can hold, so it is compared as unsigned.
    EXPECT_EQ(uint32_t(notice.colour), 4278190208u);

    client.GetNotifications().AddServiceMessage(100, picture, "Again", 0, 1.0f);
    client.Update(0.0f);
    EXPECT_EQ(ServiceCalls("files"), 1u);
    // The icon is streamed again for the second notice, although its picture was not fetched
    // again.
    EXPECT_EQ(m_host.icons.size(), 2u);

    // A whisper to the friend goes out with the next heartbeat.
    const int32_t before =
        client.GetConnection()->WithSession([](CQuilmSession& session) { return session.GetEventCount(); });
    // The whisper is accepted because the type 1 message put ann online; one to an offline friend
    // would not be sent.
    CQuilmChat& chat = client.GetChat();
    chat.Open();
    for (const char c : std::string("/w ann hi"))
        chat.InsertCharacter(c);
    chat.SubmitInput();
    EXPECT_EQ(client.GetConnection()->WithSession([](CQuilmSession& session) { return session.GetEventCount(); }),
              before + 1);
}
} // namespace QuilmClientTests
