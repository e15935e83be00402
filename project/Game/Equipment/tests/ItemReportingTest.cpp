#include "Game/Equipment/Item/ItemReporter.h"
#include "Game/Equipment/Item/WeaponServices.h"

#include "Base/PropertyContainer.h"
#include "Online/QuilmClient.h"
#include "Online/QuilmConnection.h"
#include "Online/QuilmSession.h"
#include "SampleOnline.h"
#include "StandinCertificates.h"
#include "StandinServer.h"
#include "TestSupport/TempFolder.h"
#include "TestSupport/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// A client connected to the local stand-in with the sample session.
class ItemReportingTest : public testing::Test
{
protected:
    ItemReportingTest()
    {
        std::filesystem::current_path(m_temp.Path());
        const std::filesystem::path data = std::filesystem::path(m_temp.Path()) / "data";
        std::string error;
        EXPECT_TRUE(NSampleData::WriteSampleServiceData(data.string(), error)) << error;
        EXPECT_TRUE(NQuilmStandin::WriteCertificates((data / "quilm").string(), error)) << error;
        EXPECT_TRUE(m_standin.Start(data.string(), error)) << error;
        m_settings.SetString(CPropertyContainer::MakeKey("ca_file"), (data / "quilm" / "ca.pem").string().c_str());
        m_settings.SetInt(CPropertyContainer::MakeKey("connect_timeout"), 20);
        m_settings.SetInt(CPropertyContainer::MakeKey("low_speed_time"), 20);
    }
    ~ItemReportingTest() override
    {
        // The global pointer is cleared before the client dies so that nothing can reach a
        // destroyed object through it.
        CQuilmClient::SetInstance(nullptr);
        m_client.reset();
        m_standin.Stop();
        std::filesystem::current_path(m_previousFolder);
    }

    CQuilmClient& Connect()
    {
        const std::string address = "https://127.0.0.1:" + std::to_string(m_standin.GetPort()) + "/" +
                                    NSampleData::kSampleSessionId + "/";
        m_client = std::make_unique<CQuilmClient>(nullptr, address, 1);
        EXPECT_TRUE(m_client->InitializeSystem(&m_settings));
        CQuilmClient::SetInstance(m_client.get());
        m_client->StartConnection();
        // The wait ends on failure as well as success, so callers still have to check for
        // E_CONNECTED.
        EXPECT_TRUE(NTest::WaitUntil(
            [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); },
            [&] { return m_client->GetConnectionState() != CQuilmClient::E_CONNECTING; }, "the connect"));
        return *m_client;
    }

    // The records the stand-in saw in the first heartbeat that went, as
    // "event:shot" (the session sends only every fifth call).
    std::string SendHeartbeat()
    {
        // Twenty calls at one send in five give four chances. An empty result means no heartbeat
        // was logged.
        for (int call = 0; call < 20; ++call)
        {
            m_client->GetConnection()->WithSession(
                [](CQuilmSession& session) { session.Heartbeat(0, 0, 0, 0, 0, 0); });
            for (const std::string& line : m_standin.GetLog())
                if (line.rfind("heartbeat", 0) == 0)
                    return line;
        }
        return {};
    }

    // Declared first so that it captures the folder before the constructor body changes it. The
    // destructor body restores it before m_temp is destroyed.
    const std::filesystem::path m_previousFolder = std::filesystem::current_path();
    NTest::CTempFolder m_temp;
    NQuilmStandin::CStandin m_standin;
    CPropertyContainer m_settings;
    std::unique_ptr<CQuilmClient> m_client;
};

TEST_F(ItemReportingTest, UsesSlotChangesAndMissedShotsReachTheService)
{
    ASSERT_EQ(Connect().GetConnectionState(), CQuilmClient::E_CONNECTED);
    CQuilmItemReporter reporter;
    reporter.ReportItemQuantity("bottle-guid", "", 1);
    EXPECT_TRUE(reporter.ReportItemSlot("rifle-guid", 3, 2));
    SShotReport shot;
    shot.shotId = 42;
    shot.distance = 12.5f;
    GetGameWeaponServices().ReportShot(shot);
    // The quantity gives 6:0, the slot change gives the pair 9:0 and 8:0, and the shot gives 21
    // with its id, 42.
    EXPECT_EQ(SendHeartbeat(), "heartbeat POST events=4 6:0 9:0 8:0 21:42");
}

TEST_F(ItemReportingTest, WithReportingOffOnlySlotChangesGo)
{
    ASSERT_EQ(Connect().GetConnectionState(), CQuilmClient::E_CONNECTED);
    m_client->SetEventReportingEnabled(false);
    CQuilmItemReporter reporter;
    reporter.ReportItemQuantity("bottle-guid", "", 1);
    SShotReport shot;
    shot.shotId = 7;
    GetGameWeaponServices().ReportShot(shot);
    EXPECT_TRUE(reporter.ReportItemSlot("rifle-guid", 3, 2));
    EXPECT_EQ(SendHeartbeat(), "heartbeat POST events=2 9:0 8:0");
}

TEST(ItemReporting, WithoutAConnectedClientNothingIsReportedAndSlotChangesAreRefused)
{
    CQuilmItemReporter reporter;
    reporter.ReportItemQuantity("bottle-guid", "", 1);
    EXPECT_FALSE(reporter.ReportItemSlot("rifle-guid", 3, 2));
    CQuilmClient idle;
    // An explicitly passed client that never connected must refuse slot changes just as a missing
    // one does.
    CQuilmItemReporter idleReporter(&idle);
    idleReporter.ReportItemQuantity("bottle-guid", "", 1);
    EXPECT_FALSE(idleReporter.ReportItemSlot("rifle-guid", 3, 2));
}
