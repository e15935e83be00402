/*
 * Runs a connection against a local HTTPS fake service and checks both ends: the states and
 * results the game side sees, and the requests the service logged. The fixture writes
 * certificates, starts the service with them and points the transport settings at the matching
 * authority. A test scripts a reply with Answer, triggers a request, waits until the connection's
 * state shows the outcome, then reads notices, messages or the log. Replies are consumed in order,
 * so each must be queued before the request meant to receive it. Two further tests check static
 * helpers without any service.
 */
#include "Online/QuilmConnection.h"
#include "Online/QuilmSession.h"
#include "QuilmFakeService.h"
#include "StandinCertificates.h"

#include "TestSupport/TempFolder.h"
#include "TestSupport/WaitUntil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace QuilmConnectionTests
{
struct SMessage
{
    int32_t kind;
    std::string name;
    std::string text;
    uint32_t colour;
    float seconds;
};

// Keeps each message in arrival order. The vector has no lock, so it is read only after
// SendHeartbeat has returned.
class CMessageLog final : public IQuilmServiceMessages
{
public:
    void AddServiceMessage(int32_t kind, const std::string& name, const std::string& text, uint32_t colour,
                           float seconds) override
    {
        messages.push_back({kind, name, text, colour, seconds});
    }
    std::vector<SMessage> messages;
};

// A connection to an HTTPS fake service that the test's authority signed.
class QuilmConnectionTest : public testing::Test
{
protected:
    // The order matters: the service is built from the certificate files, so they must be on disk
    // first. EXPECT is used because a constructor cannot hold the ASSERT macros, which return from
    // the function.
    QuilmConnectionTest()
    {
        std::string error;
        const bool written = NQuilmStandin::WriteCertificates(m_temp.Path(), error);
        EXPECT_TRUE(written) << error;
        const std::filesystem::path folder = m_temp.Path();
        m_service = std::make_unique<NQuilmTest::CFakeService>((folder / "server.pem").string(),
                                                               (folder / "server.key").string());
        m_settings.caFile = (folder / "ca.pem").string();
        m_settings.diagnosticsFolder = m_temp.Path();
        // One second each keeps a connect that gets no answer from holding up the run.
        m_settings.connectTimeoutSeconds = 1;
        m_settings.lowSpeedTimeSeconds = 1;
    }

    // Starts a connection and waits until it reaches the expected state. A timeout records a
    // failure but still returns the connection, so the caller never gets a null pointer. The
    // connection keeps a pointer to m_messages and must therefore be destroyed before the fixture;
    // the tests hold it in a local variable.
    std::unique_ptr<CQuilmConnection> Connect(int32_t expectedState)
    {
        auto connection = std::make_unique<CQuilmConnection>("https://" + m_service->Host() + "/s1/", 77,
                                                             m_settings, &m_messages);
        connection->Start();
        EXPECT_TRUE(NTest::WaitUntil([] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); },
                                     [&] { return connection->GetConnectionState() == expectedState; },
                                     "the connect's state"));
        return connection;
    }
    // Heartbeats go out every fifth request while records are queued.
    void SendHeartbeat(CQuilmConnection& connection)
    {
        connection.WithSession([](CQuilmSession& session) { session.AddEventPosition18(1, 2, 3); });
        // Five requests in a row are sure to include the one that carries the queued record,
        // wherever the connection's count stands. Each is waited for before the next is made. The
        // ASSERT leaves only this helper, so a caller carries on after a timeout and has to check
        // the heartbeat state itself.
        for (int i = 0; i < 5; ++i)
        {
            connection.RequestHeartbeat(10, 20, 30, 1, 600, 4);
            ASSERT_TRUE(NTest::WaitUntil(
                [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); },
                [&] { return connection.GetHeartbeatState() != CQuilmConnection::HEARTBEAT_PENDING; },
                "the heartbeat"));
        }
    }

    // Members are destroyed in reverse order, so the service stops before the folder holding its
    // certificate files goes away.
    NTest::CTempFolder m_temp;
    std::unique_ptr<NQuilmTest::CFakeService> m_service;
    SQuilmTransportSettings m_settings;
    CMessageLog m_messages;
};

TEST_F(QuilmConnectionTest, HeartbeatUpdatesBecomeNoticesMessagesAndTheConfirmedKill)
{
    auto connection = Connect(CQuilmConnection::STATE_CONNECTED);
    // The connect is the only request so far, and its query carries the number 77 given to the
    // constructor.
    ASSERT_EQ(m_service->Log().size(), 1u);
    EXPECT_NE(m_service->Log()[0].query.find("77"), std::string::npos);
    // A second start changes nothing.
    connection->Start();
    EXPECT_EQ(connection->GetPendingRequest(), CQuilmConnection::REQUEST_NONE);

    // Queued after the connect, which took the default reply, so the heartbeat is the request that
    // receives it.
    m_service->Answer({200, R"({"err":0,"updates":[
        {"update":1,"mission":4,"objective":2},
        {"update":2,"mission":5},
        {"update":3,"type":1,"destination":"hud","text":"Hello","colour":255,"timer":250},
        {"update":3,"type":1,"destination":"hud","text":"","colour":255,"timer":250},
        {"update":5,"population_id":101,"group":1},
        {"update":6,"score":"135","individual":42,"trophy_shot":1},
        {"update":99}]})"});
    SendHeartbeat(*connection);
    EXPECT_EQ(connection->GetHeartbeatState(), CQuilmConnection::HEARTBEAT_SUCCEEDED);
    std::vector<SQuilmMissionNotice> notices;
    connection->TakeMissionNotices(notices);
    // Updates 1, 2 and 5 become the three notices, in reply order. Updates 3 and 6 surface
    // elsewhere, and the unknown 99 is skipped without failing the heartbeat.
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0].kind, SQuilmMissionNotice::KIND_OBJECTIVE_COMPLETE);
    EXPECT_EQ(notices[0].value, 4);
    EXPECT_EQ(notices[1].kind, SQuilmMissionNotice::KIND_MISSION_COMPLETE);
    EXPECT_EQ(notices[1].value, 5);
    EXPECT_EQ(notices[2].kind, SQuilmMissionNotice::KIND_POPULATION_GROUP);
    EXPECT_EQ(notices[2].value, 101);
    // Group 1 in the reply arrives as 0 in the notice.
    EXPECT_EQ(notices[2].group, 0);
    // The first call emptied the connection's list, so a second one adds nothing; it also leaves
    // the caller's vector as it was, hence still 3.
    connection->TakeMissionNotices(notices);
    EXPECT_EQ(notices.size(), 3u);
    // Two messages were sent, but the one with empty text is dropped. The timer counts hundredths
    // of a second: 250 becomes 2.5.
    ASSERT_EQ(m_messages.messages.size(), 1u);
    EXPECT_EQ(m_messages.messages[0].text, "Hello");
    EXPECT_FLOAT_EQ(m_messages.messages[0].seconds, 2.5f);
    // Either JSON type is accepted here: the score sent as the text "135" is read as a number, and
    // the individual sent as the number 42 is read as text.
    EXPECT_EQ(connection->GetConfirmKillScore(), 135);
    EXPECT_EQ(connection->GetConfirmKillIndividual(), "42");
    EXPECT_TRUE(connection->IsTrophyShotAllowed());

    // Downloads only while connected; the callback's answer is the result.
    const std::string url = "https://" + m_service->Host() + "/icon.dds";
    const std::string target = (std::filesystem::path(m_temp.Path()) / "icon.dds").string();
    m_service->Answer({200, "icon"});
    // The transfer itself works, so false can only come from the callback. The file stays on disk
    // even then.
    EXPECT_FALSE(connection->DownloadFile(url, target, [](const std::string&) { return false; }));
    EXPECT_TRUE(std::filesystem::exists(target));

    // The disconnect truncates the distance, ends the worker, and a new
    // session can start after it.
    connection->RequestDisconnect(12.9f, 3, 2, 1, 5, 4);
    // The worker may already be done with it.
    const int32_t leaving = connection->GetConnectionState();
    EXPECT_TRUE(leaving == CQuilmConnection::STATE_DISCONNECTING || leaving == CQuilmConnection::STATE_IDLE)
        << leaving;
    // Join waits for the worker to end, so the state is settled and the disconnect is the last
    // request in the log.
    connection->Join();
    EXPECT_EQ(connection->GetConnectionState(), CQuilmConnection::STATE_IDLE);
    const auto log = m_service->Log();
    // The trailing "&" pins the whole value: 12.9 is sent as 12, and neither "12.9" nor "120"
    // would match.
    EXPECT_NE(log.back().query.find("distance_travelled=12&"), std::string::npos) << log.back().query;
    // This callback would accept the file, so the refusal comes from the connection being idle.
    EXPECT_FALSE(connection->DownloadFile(url, target, [](const std::string&) { return true; }));
    connection->Start();
    EXPECT_TRUE(NTest::WaitUntil(
        [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); },
        [&] { return connection->GetConnectionState() == CQuilmConnection::STATE_CONNECTED; },
        "the second connect"));
}

TEST_F(QuilmConnectionTest, RefusedAndFailedConnectsAreFinal)
{
    // Must be queued before Connect, since the connect request itself has to receive the non-zero
    // err.
    m_service->Answer({200, R"({"err":3})"});
    auto refused = Connect(CQuilmConnection::STATE_CONNECT_REFUSED);
    // Start has no effect after a refusal, unlike after a finished disconnect, and a heartbeat
    // request is not even marked as pending.
    refused->Start();
    EXPECT_EQ(refused->GetConnectionState(), CQuilmConnection::STATE_CONNECT_REFUSED);
    refused->RequestHeartbeat(0, 0, 0, 0, 0, 0);
    EXPECT_EQ(refused->GetHeartbeatState(), CQuilmConnection::HEARTBEAT_NONE);

    // Host still returns the old port after Stop, but nobody listens there, so the connect fails
    // instead of being refused by a reply. A disconnect request then leaves the failed state in
    // place.
    m_service->Stop();
    auto failed = Connect(CQuilmConnection::STATE_CONNECT_FAILED);
    failed->RequestDisconnect(1.0f, 0, 0, 0, 0, 0);
    EXPECT_EQ(failed->GetConnectionState(), CQuilmConnection::STATE_CONNECT_FAILED);
}

TEST(QuilmConnection, ReadsTheLanguageOfTheServiceAddress)
{
    std::string language;
    EXPECT_TRUE(CQuilmConnection::ReadServiceLanguage("https://host/abc/lang/de/", language));
    EXPECT_EQ(language, "de");
    EXPECT_FALSE(CQuilmConnection::ReadServiceLanguage("nonsense", language));
}
TEST(QuilmAnimalReports, OrganAndHitAreaMasks)
{
    EXPECT_EQ(CQuilmConnection::OrganMask({}), 0);
    // Organ n sets bit n - 1: 1 gives 1 and 3 gives 4, together 5.
    EXPECT_EQ(CQuilmConnection::OrganMask({1, 3}), 5);
    EXPECT_EQ(CQuilmConnection::OrganMask({0, 40, 2}), 2) << "numbers without a bit add nothing";
    // Bit 0 is set even without a name. "Head" adds 2, which makes 3, while unmatched names leave
    // the 1 alone.
    EXPECT_EQ(CQuilmConnection::HitAreaMask({}), 1);
    EXPECT_EQ(CQuilmConnection::HitAreaMask({"Head"}), 3);
    EXPECT_EQ(CQuilmConnection::HitAreaMask({"Tail", "head"}), 1) << "exact names only";
    // The two names together add 0x220 to the starting 1.
    EXPECT_EQ(CQuilmConnection::HitAreaMask({"Body", "Right front leg"}), 0x221);
}

TEST_F(QuilmConnectionTest, AnimalReportsAreQueuedOnlyWhileConnected)
{
    const auto count = [](CQuilmConnection& connection) {
        return connection.WithSession([](CQuilmSession& session) { return session.GetEventCount(); });
    };
    // Never started, so each of the three calls below has to leave the queue empty.
    CQuilmConnection idle("https://" + m_service->Host() + "/s1/", 77, m_settings, &m_messages);
    idle.QueueAnimalHit({}, 0, 0, 1, {}, 2, 3, 4, 5, 6, {}, {}, 4, true, 9);
    idle.QueueAnimalData(1, 2, 3, 4, 5, 6, 0, 7, 1, 8, 9);
    idle.QueueAnimalState(1, {}, {}, 6);
    EXPECT_EQ(count(idle), 0);

    auto connection = Connect(CQuilmConnection::STATE_CONNECTED);
    // Coordinates lose their fraction toward zero, not downward: -0.9 becomes 0, 10.99 becomes 10
    // and -7.9 becomes -7. The organs {1, 3} are stored as their mask, 5.
    connection->QueueAnimalHit(CVector3f(-0.9f, 10.99f, 2.5f), 1, 3, 41, CVector3f(5.5f, 6.0f, -7.9f), 12,
                               8765, 5, 6, -1, {1, 3}, {"Head"}, 4, true, 7);
    connection->QueueAnimalState(41, CVector3f(1.0f, 2.0f, 3.0f), CVector3f(4.0f, 5.0f, 6.0f), 6);
    // Points are written unchanged, while measurements are multiplied by 1000 into whole numbers:
    // 0.25 becomes 250 and 0.75 becomes 750.
    const float trophy[11] = {4, 5, 1, 0, 0.25f, 0.5f, 1, 2, 3, 4, 0.75f};
    connection->QueueTrophy(41, trophy);
    // No heartbeat was requested, so the records are still queued, in the order of the calls
    // above.
    const Json::Value events =
        connection->WithSession([](CQuilmSession& session) { return session.CopyEvents(); });
    ASSERT_EQ(events.size(), 3u);
    const Json::Value& hit = events[0];
    EXPECT_EQ(hit["event"].asInt(), 1);
    EXPECT_EQ(hit["player_x"].asInt(), 0);
    EXPECT_EQ(hit["player_y"].asInt(), 10);
    EXPECT_EQ(hit["player_z"].asInt(), 2);
    EXPECT_EQ(hit["z"].asInt(), -7);
    EXPECT_EQ(hit["organ1"].asInt(), 5);
    EXPECT_EQ(hit["organ2"].asInt(), 3);
    EXPECT_EQ(hit["distance_cms"].asInt(), 8765);
    EXPECT_EQ(hit["shot_id"].asInt(), 7);
    EXPECT_EQ(hit["location"].asInt(), 3);
    EXPECT_EQ(events[1]["event"].asInt(), 2);
    EXPECT_EQ(events[1]["state"].asInt(), 6);
    EXPECT_EQ(events[2]["features"]["left_points"].asInt(), 4);
    EXPECT_EQ(events[2]["features"]["left_palm_width"].asInt(), 250);
    EXPECT_EQ(events[2]["features"]["greatest_span"].asInt(), 750);
}
} // namespace QuilmConnectionTests
