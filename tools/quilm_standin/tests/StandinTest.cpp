#include "SampleOnline.h"
#include "StandinCertificates.h"
#include "StandinServer.h"

#include "Online/QuilmSession.h"
#include "Online/QuilmUploadWorker.h"

#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> HeartbeatLines(const NQuilmStandin::CStandin& standin)
{
    std::vector<std::string> lines;
    for (const std::string& line : standin.GetLog())
        if (line.rfind("heartbeat", 0) == 0)
            lines.push_back(line);
    return lines;
}
} // namespace

class StandinTest : public testing::Test
{
protected:
    StandinTest()
    {
        const std::filesystem::path data = std::filesystem::path(m_temp.Path()) / "data";
        std::string error;
        EXPECT_TRUE(NSampleData::WriteSampleServiceData(data.string(), error)) << error;
        EXPECT_TRUE(NQuilmStandin::WriteCertificates((data / "quilm").string(), error)) << error;
        EXPECT_TRUE(m_standin.Start(data.string(), error)) << error;
        m_settings.caFile = (data / "quilm" / "ca.pem").string();
        m_settings.diagnosticsFolder = m_temp.Path();
        m_settings.connectTimeoutSeconds = 1;
        m_settings.lowSpeedTimeSeconds = 1;
    }

    std::unique_ptr<CQuilmSession> MakeSession(const std::string& sessionId)
    {
        auto session = std::make_unique<CQuilmSession>("127.0.0.1:" + std::to_string(m_standin.GetPort()),
                                                       sessionId, "rgc");
        session->SetSettings(m_settings);
        session->EnableSsl(true);
        return session;
    }

    NTest::CTempFolder m_temp;
    NQuilmStandin::CStandin m_standin;
    SQuilmTransportSettings m_settings;
};

TEST_F(StandinTest, ServesTheSampleSessionOverVerifiedHttps)
{
    auto session = MakeSession(NSampleData::kSampleSessionId);
    ASSERT_EQ(session->Connect(1), 0);
    EXPECT_EQ(session->GetUserId(), NSampleData::kSampleUserId);
    EXPECT_EQ(session->GetSpawnLicenses().License(0), 1);
    EXPECT_EQ(MakeSession("unknown-session")->Connect(1), 3);
    // The log never holds a session id.
    for (const std::string& line : m_standin.GetLog())
        EXPECT_EQ(line.find(NSampleData::kSampleSessionId), std::string::npos) << line;
}

TEST_F(StandinTest, KeptRecordsGoAgainAfterEveryKindOfFault)
{
    auto session = MakeSession(NSampleData::kSampleSessionId);
    ASSERT_EQ(session->Connect(1), 0);
    session->AddEventShot(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
    for (int call = 1; call <= 4; ++call)
        session->Heartbeat(0, 0, 0, 0, 0, 0);
    EXPECT_TRUE(HeartbeatLines(m_standin).empty());

    using EKind = NQuilmStandin::SFault::EKind;
    // One fault of each kind in turn, a new record queued after each.
    int shot = 2;
    for (const EKind kind : {EKind::Drop, EKind::Stall, EKind::Garbled})
    {
        m_standin.SetFault("heartbeat", {kind, 0, 1});
        EXPECT_EQ(session->Heartbeat(0, 0, 0, 0, 0, 0),
                  kind == EKind::Garbled ? CQuilmSession::kNoAnswer : 0);
        session->AddEventShot(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, shot++);
    }
    EXPECT_EQ(session->Heartbeat(0, 0, 0, 0, 0, 0), 0);
    const std::vector<std::string> lines = HeartbeatLines(m_standin);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "heartbeat POST events=4 21:1 21:2 21:3 21:4");
    // Taken once: the next sent heartbeat carries nothing.
    for (int call = 1; call <= 20; ++call)
        session->Heartbeat(0, 0, 0, 0, 0, 0);
    EXPECT_EQ(HeartbeatLines(m_standin).back(), "heartbeat GET events=0");
}

// A confirmed kill is answered in the same heartbeat: the score names the
// kill's individual, the game's own check, and the service's text follows.
TEST_F(StandinTest, AnswersAConfirmedKillWithItsScore)
{
    auto session = MakeSession(NSampleData::kSampleSessionId);
    ASSERT_EQ(session->Connect(1), 0);
    session->AddEventConfirmKill(1, 2, 3, 18);
    // With an event queued the fifth call goes out.
    for (int call = 1; call <= 5; ++call)
        ASSERT_EQ(session->Heartbeat(0, 0, 0, 0, 0, 0), 0);
    const CQuilmUpdateList& updates = session->GetUpdates();
    int32_t scored = 0;
    for (int32_t i = 0; i < updates.GetCount(); ++i)
    {
        std::string score;
        int32_t text = 0;
        bool trophyShot = false;
        if (updates.GetKind(i) != 6 || !updates.GetTrophyScore(i, score, text, trophyShot) || score != "18")
            continue;
        ++scored;
        EXPECT_EQ(text, 120);
        EXPECT_TRUE(trophyShot);
    }
    EXPECT_EQ(scored, 1);
    ASSERT_FALSE(HeartbeatLines(m_standin).empty());
    EXPECT_EQ(HeartbeatLines(m_standin).back(), "heartbeat POST events=1 3:0");
}

// Heartbeat records that name their event or shot by anything but a whole
// number are refused as damaged, not read.
TEST_F(StandinTest, RefusesHeartbeatRecordsWithoutWholeNumbers)
{
    httplib::SSLClient client("127.0.0.1", m_standin.GetPort());
    client.set_ca_cert_path(m_settings.caFile);
    const std::string path =
        std::string("/json/rgc-01-00/sid/") + NSampleData::kSampleSessionId + "/Tervok_GameClient/heartbeat";
    for (const char* events : {R"([{"event":"three"}])", R"([7])", R"([{"event":3,"individual":"x"}])"})
    {
        const httplib::Params form = {{"events", events}};
        const httplib::Result result = client.Post(path, form);
        ASSERT_TRUE(result) << events;
        EXPECT_EQ(result->status, 400) << events;
    }
    const httplib::Params good = {{"events", R"([{"event":3,"individual":18}])"}};
    const httplib::Result result = client.Post(path, good);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_NE(result->body.find("\"score\":\"18\""), std::string::npos) << result->body;
}

// A hit names the animal's activity and an animal's data its texture; a
// value that is not a whole number shows as "?".
TEST_F(StandinTest, SaysTheHitActivityAndTheDataTexture)
{
    httplib::SSLClient client("127.0.0.1", m_standin.GetPort());
    client.set_ca_cert_path(m_settings.caFile);
    const std::string path =
        std::string("/json/rgc-01-00/sid/") + NSampleData::kSampleSessionId + "/Tervok_GameClient/heartbeat";
    const httplib::Params form = {
        {"events", R"([{"event":1,"individual":18,"animal_state":3},{"event":7,"individual":18,"texture":1001},)"
                   R"({"event":1,"individual":19,"animal_state":"walk"},{"event":7,"individual":19}])"}};
    const httplib::Result result = client.Post(path, form);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    const std::vector<std::string> log = m_standin.GetLog();
    for (const char* line : {"animal hit of individual 18, activity 3", "animal data of individual 18, texture 1001",
                             "animal hit of individual 19, activity ?", "animal data of individual 19, texture ?"})
        EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
}

// A camera photo of some tens of kilobytes goes up as one form post.
TEST_F(StandinTest, TakesAPhotoLargerThanASmallForm)
{
    const std::string photo = (std::filesystem::path(m_temp.Path()) / "photo.jpg").string();
    std::ofstream(photo, std::ios::binary) << std::string(30000, 'j');
    {
        CQuilmUploadWorker worker("127.0.0.1:" + std::to_string(m_standin.GetPort()), NSampleData::kSampleSessionId,
                                  "rgc", true, m_settings);
        auto job = std::make_unique<CQuilmUploadJob>(CQuilmUploadJob{7, photo, CQuilmRequest(worker)});
        worker.Enqueue(std::move(job));
    }
    const std::vector<std::string> log = m_standin.GetLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "uploadPhoto bytes=30000"), log.end());
}

TEST(StandinFaults, ParseTheCommandLineForm)
{
    std::string method;
    NQuilmStandin::SFault fault;
    ASSERT_TRUE(NQuilmStandin::ParseFault("heartbeat:http:500:2", method, fault));
    EXPECT_EQ(method, "heartbeat");
    EXPECT_EQ(fault.kind, NQuilmStandin::SFault::EKind::Http);
    EXPECT_EQ(fault.value, 500);
    EXPECT_EQ(fault.count, 2);
    ASSERT_TRUE(NQuilmStandin::ParseFault("connect:stall", method, fault));
    EXPECT_EQ(fault.count, 1);
    EXPECT_FALSE(NQuilmStandin::ParseFault("connect:melt", method, fault));
    EXPECT_FALSE(NQuilmStandin::ParseFault("connect:err:x", method, fault));
    EXPECT_FALSE(NQuilmStandin::ParseFault("connect:drop:0", method, fault));
}
