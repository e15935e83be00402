/*
 * Exercises the service protocol from address parsing and URL building up to whole calls over real
 * local connections. Most call tests queue answers in a fake HTTP service, run a session against
 * it, and then compare the return value, the requests the service logged and the diagnostic files.
 * An unused answer goes to the next request, so the order of Answer and the session's calls
 * matters. Two tests need servers of their own: one that drops kept connections and one that
 * presents certificates.
 */
#include "Online/QuilmJson.h"
#include "Online/QuilmKeys.h"
#include "Online/QuilmRequest.h"
#include "Online/QuilmSession.h"
#include "Online/ServiceUrl.h"
#include "QuilmFakeService.h"
#include "StandinCertificates.h"

#include "TestSupport/TempFolder.h"
#include "TestSupport/WaitUntil.h"

#include "Base/Base64.h"
#include "Base/Hash.h"

#include <json/reader.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// One address and everything ParseServiceUrl should leave in its outputs. The outputs are compared
// for refused addresses too, so the table also fixes how far parsing gets before it gives up.
struct SUrlCase
{
    const char* address;
    bool parsed;
    const char* scheme;
    const char* host;
    const char* sessionId;
    const char* language;
};

namespace
{
// A file that cannot be opened reads as empty text, so a missing log fails the comparison instead
// of stopping the test.
std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Returns 0 for a missing file, and counts a last line that has no line break.
int CountLines(const std::filesystem::path& path)
{
    std::ifstream file(path);
    int lines = 0;
    for (std::string line; std::getline(file, line);)
        ++lines;
    return lines;
}
} // namespace

class ServiceUrlTest : public testing::TestWithParam<SUrlCase>
{
};

TEST_P(ServiceUrlTest, SplitsTheAddress)
{
    std::string host, sessionId, scheme, language;
    EXPECT_EQ(ParseServiceUrl(GetParam().address, host, sessionId, scheme, language), GetParam().parsed);
    EXPECT_EQ(scheme, GetParam().scheme);
    EXPECT_EQ(host, GetParam().host);
    EXPECT_EQ(sessionId, GetParam().sessionId);
    EXPECT_EQ(language, GetParam().language);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServiceUrlTest,
    testing::Values(SUrlCase{"quilm://h/abc-123/lang/de/", true, "quilm", "h", "abc-123", "de"},
                    SUrlCase{"quilm://h/abc-123/", true, "quilm", "h", "abc-123", "en"},
                    SUrlCase{"quilm://h/abc-123/lang/", true, "quilm", "h", "abc-123", ""},
                    SUrlCase{"quilm://tervok/00000000-0000-000/service.host/", true, "quilm", "tervok",
                             "00000000-0000-000", "en"},
                    SUrlCase{"quilm://h", false, "quilm", "", "", "en"},
                    SUrlCase{"quilm://h/abc", false, "quilm", "h", "", "en"},
                    SUrlCase{"no colon", false, "", "", "", "en"}));

TEST(QuilmTransport, UrlsFollowTheSessionAndTheRequest)
{
    // The no-session id is left out of the URL, so there is no "/sid/" part.
    CQuilmSession anonymous("h", NQuilm::kQuilmNoSession, "rgc");
    EXPECT_EQ(anonymous.GetRpcUrl(), "http://h/json/rgc-01-00");

    CQuilmSession session("h", "s", "rgc");
    EXPECT_EQ(session.BuildCallUrl("ping", nullptr), "http://h/json/rgc-01-00/sid/s/Tervok_GameClient/ping");
    session.EnableSsl(false);
    EXPECT_FALSE(session.UsesHttps());
    session.EnableSsl(true);
    EXPECT_EQ(session.GetRpcUrl(), "https://h/json/rgc-01-00/sid/s");

    CQuilmRequest request(session);
    request.AddIntParam("a", 1);
    request.AddIntParam("b", 2);
    // Integer parameters travel in the query, so on their own they need no body.
    EXPECT_FALSE(request.HasBody());
    EXPECT_EQ(session.BuildCallUrl("m", &request),
              "https://h/json/rgc-01-00/sid/s/Tervok_GameClient/m/?a=1&b=2");

    Json::Value events(Json::arrayValue);
    // append returns a reference to the new element, so the member is set inside the array.
    events.append(Json::Value(Json::objectValue))["event"] = 20;
    request.AddJsonParam("events", events);
    request.AddJsonParam("more", Json::Value(1));
    // JSON parameters form the body and leave the query alone. Each is written as compact text
    // with a closing line break and then percent-encoded, which is where the "%0A" after each
    // value comes from.
    EXPECT_EQ(request.GetBody(), "events=%5B%7B%22event%22%3A20%7D%5D%0A&more=1%0A");
}

TEST(QuilmTransport, DeepReplyNestingIsRefusedWithoutThrowing)
{
    // The reader throws past its limit; a hostile reply must read as "not JSON".
    for (int depth : {NQuilm::kMaxNesting - 1, 5000})
    {
        const std::string text = std::string(size_t(depth), '[') + std::string(size_t(depth), ']');
        // The starting value 7 makes the null check below meaningful: a refused text must reset
        // the value, not leave the old one in it.
        Json::Value value(7);
        std::string errors;
        const bool parsed = NQuilm::ParseText(text.data(), text.data() + text.size(), value, &errors);
        // One level under the limit parses and 5000 levels do not.
        EXPECT_EQ(parsed, depth < NQuilm::kMaxNesting) << depth;
        if (!parsed)
        {
            EXPECT_TRUE(value.isNull());
            EXPECT_FALSE(errors.empty());
        }
    }
}

TEST(QuilmTransport, ReplyTreeListsEveryNodeDepthFirst)
{
    Json::Value value;
    value["a"].append(1);
    value["a"].append("x");
    value["b"]["c"] = true;
    // The root is ".", members add ".name" and elements "[index]". A container prints only its
    // kind, with its children on the lines after it, and strings keep their quotes.
    EXPECT_EQ(CQuilmTransport::ReplyTreeText(value), ".={}\n.a=[]\n.a[0]=1\n.a[1]=\"x\"\n.b={}\n.b.c=true\n");
    Json::Value ok;
    ok["err"] = 0;
    EXPECT_EQ(CQuilmTransport::ReplyTreeText(ok), ".={}\n.err=0\n");
}

class QuilmCallTest : public testing::Test
{
protected:
    // One-second limits let the tests of stalled and missing servers finish quickly, and the
    // diagnostic files go to a folder that is removed afterwards.
    QuilmCallTest()
    {
        SQuilmTransportSettings settings;
        settings.diagnosticsFolder = m_temp.Path();
        settings.connectTimeoutSeconds = 1;
        settings.lowSpeedTimeSeconds = 1;
        m_session.SetSettings(settings);
    }

    // The id makes the records distinguishable later, when a test reads "shot_id" from the sent
    // events.
    void QueueShot(int id) { m_session.AddEventShot(id, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, id); }

    NTest::CTempFolder m_temp;
    // Must be declared before the session, whose initializer asks it for the host. The session is
    // also destroyed first, while the service still exists.
    NQuilmTest::CFakeService m_service;
    CQuilmSession m_session{m_service.Host(), "s1", "rgc"};
};

TEST_F(QuilmCallTest, ErrorStatusIsLoggedWithItsBodyAndStillParsed)
{
    m_service.Answer({500, "{\"err\":7}"});
    Json::Value reply;
    // Call succeeds because the body is valid JSON; the 500 status alone does not make it fail.
    ASSERT_TRUE(m_session.Call("heartbeat", Json::Value(), reply, true, nullptr));
    EXPECT_EQ(reply["err"].asInt(), 7);
    EXPECT_EQ(m_service.Log().at(0).path, "/json/rgc-01-00/sid/s1/Tervok_GameClient/heartbeat");
    EXPECT_EQ(m_service.Log().at(0).method, "GET");

    // The file name has a part in front that the test does not know, so the file is looked up by
    // its ending.
    std::filesystem::path errorFile;
    for (const auto& entry : std::filesystem::directory_iterator(m_temp.Path()))
        if (entry.path().filename().string().find("_heartbeat_error.txt") != std::string::npos)
            errorFile = entry.path();
    ASSERT_FALSE(errorFile.empty());
    EXPECT_EQ(ReadText(errorFile), "{\"err\":7}\nResponse code: 500\n");
    EXPECT_EQ(ReadText(std::filesystem::path(m_temp.Path()) / "heartbeat.txt"), ".={}\n.err=7\n");
}

TEST_F(QuilmCallTest, FailedTransfersAreCountedAndLogged)
{
    // One byte over the size limit is enough to fail the transfer.
    m_service.Answer({200, std::string(CQuilmTransport::kMaxReplySize + 1, ' ')});
    Json::Value reply;
    EXPECT_FALSE(m_session.Call("ping", Json::Value(), reply, false, nullptr));
    EXPECT_EQ(m_session.GetFailureCount(), 1);

    // The answer is held back for 2.5 seconds, well beyond the one-second limits set by the
    // fixture.
    m_service.Answer({200, "{\"err\":0}", std::chrono::milliseconds(2500)});
    EXPECT_FALSE(m_session.Call("ping", Json::Value(), reply, false, nullptr));

    // From here on nobody listens, so this call fails at connecting. Each of the three kinds of
    // failure adds one line to the log.
    m_service.Stop();
    EXPECT_FALSE(m_session.Call("ping", Json::Value(), reply, false, nullptr));
    EXPECT_EQ(m_session.GetFailureCount(), 3);
    EXPECT_EQ(CountLines(std::filesystem::path(m_temp.Path()) / "libcurl_error.txt"), 3);
    EXPECT_TRUE(reply.isNull());
}

// A service that keeps each connection open after its answer and closes it,
// unanswered, when a second request comes on it: every call after the first
// finds its kept connection dead and must go again on a fresh one.
TEST(QuilmTransportKeepAlive, ConnectionsClosedOnReuseNeverFailACall)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    // The address was bound with port 0, so the system picked a free port; this reads it back for
    // the session's host text.
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::thread service([&] {
        // Waits in steps of 50 ms so that the thread notices `stop` even when no data arrives;
        // false means that it is time to end.
        const auto readable = [&](int socket) {
            pollfd wait{socket, POLLIN, 0};
            while (!stop)
                if (poll(&wait, 1, 50) > 0)
                    return true;
            return false;
        };
        char buffer[4096];
        // Connections are served one at a time. A retry on a fresh connection waits in the listen
        // queue until the old connection is closed below.
        while (readable(listener))
        {
            const int connection = accept(listener, nullptr, nullptr);
            if (connection < 0)
                continue;
            if (readable(connection) && recv(connection, buffer, sizeof buffer, 0) > 0)
            {
                // HTTP/1.1 without a "Connection: close" header lets the client keep the
                // connection, and the length of 9 matches the body, so the client knows the reply
                // is complete.
                const std::string reply =
                    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 9\r\n\r\n{\"err\":0}";
                // MSG_NOSIGNAL turns a write to a closed connection into an error return instead
                // of a signal that would end the test process.
                if (send(connection, reply.data(), reply.size(), MSG_NOSIGNAL) == ssize_t(reply.size()))
                    ++answered;
                readable(connection); // the next request, or the client's close
            }
            close(connection);
        }
    });
    {
        NTest::CTempFolder temp;
        SQuilmTransportSettings settings;
        settings.diagnosticsFolder = temp.Path();
        settings.connectTimeoutSeconds = 1;
        settings.lowSpeedTimeSeconds = 1;
        CQuilmSession session("127.0.0.1:" + std::to_string(ntohs(address.sin_port)), "s1", "rgc");
        session.SetSettings(settings);
        for (int call = 0; call < 12; ++call)
        {
            Json::Value reply;
            EXPECT_TRUE(session.Call("ping", Json::Value(), reply, false, nullptr)) << "call " << call;
            EXPECT_EQ(reply["err"].asInt(), 0) << "call " << call;
        }
        // Going again on a fresh connection is not counted as a failure.
        EXPECT_EQ(session.GetFailureCount(), 0);
    }
    stop = true;
    // The thread uses the listener and other locals by reference, so it has to end before the
    // listener is closed and they go out of scope.
    service.join();
    close(listener);
    // Counted only after the service has stopped: the last answer can reach
    // the client before the service thread counts it.
    EXPECT_EQ(answered.load(), 12);
}

TEST_F(QuilmCallTest, HeartbeatSendsEveryFifthCallWithRecordsAndEveryTwentiethWithout)
{
    QueueShot(1);
    for (int call = 1; call <= 4; ++call)
        EXPECT_EQ(m_session.Heartbeat(1, 2, 3, 4, 5, 6), 0);
    EXPECT_TRUE(m_service.Log().empty());
    // The fifth call with a queued record is the first to reach the service.
    EXPECT_EQ(m_session.Heartbeat(1, 2, 3, 4, 5, 6), 0);
    ASSERT_EQ(m_service.Log().size(), 1u);
    const auto sent = m_service.Log()[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.query, "xpos=1&ypos=2&zpos=3&pose=4&time_of_day=5&weather=6");
    EXPECT_NE(sent.events.find("\"shot_id\":1"), std::string::npos);
    // A good answer removes the records that were sent.
    EXPECT_EQ(m_session.GetEventCount(), 0);

    // The sent heartbeat restarted the count: 19 calls without records stay silent and the 20th
    // goes out, as a GET because it has no body.
    for (int call = 1; call <= 19; ++call)
        m_session.Heartbeat(0, 0, 0, 0, 0, 0);
    EXPECT_EQ(m_service.Log().size(), 1u);
    m_session.Heartbeat(0, 0, 0, 0, 0, 0);
    ASSERT_EQ(m_service.Log().size(), 2u);
    EXPECT_EQ(m_service.Log()[1].method, "GET");
}

TEST_F(QuilmCallTest, FailedHeartbeatsKeepTheirRecordsInOrder)
{
    QueueShot(1);
    for (int call = 1; call <= 4; ++call)
        m_session.Heartbeat(0, 0, 0, 0, 0, 0);
    // A garbled reply, an error page and a dropped connection keep the records.
    m_service.Answer({200, "{\"err\":0"});
    // The broken JSON gives 0 to the caller, yet the record stays queued. A failed attempt does
    // not restart the count either, so each of the next calls is sent at once, which makes four
    // requests in total.
    EXPECT_EQ(m_session.Heartbeat(0, 0, 0, 0, 0, 0), 0);
    QueueShot(2);
    m_service.Answer({503, "<html>busy</html>"});
    EXPECT_EQ(m_session.Heartbeat(0, 0, 0, 0, 0, 0), 0);
    QueueShot(3);
    m_service.Answer({200, "[1]"});
    // Valid JSON that is not an object is reported as kNoAnswer, unlike the two unreadable replies
    // before it.
    EXPECT_EQ(m_session.Heartbeat(0, 0, 0, 0, 0, 0), CQuilmSession::kNoAnswer);
    EXPECT_EQ(m_session.GetEventCount(), 3);

    m_service.Answer({200, "{\"err\":0,\"updates\":[{\"update\":2,\"mission\":9}]}"});
    EXPECT_EQ(m_session.Heartbeat(0, 0, 0, 0, 0, 0), 0);
    const auto log = m_service.Log();
    ASSERT_EQ(log.size(), 4u);
    Json::Value sent;
    std::istringstream text(log[3].events);
    Json::CharReaderBuilder builder;
    ASSERT_TRUE(Json::parseFromStream(builder, text, &sent, nullptr));
    ASSERT_EQ(sent.size(), 3u);
    // Kept records go back in front of those queued since, so the service sees 1, 2, 3.
    for (Json::ArrayIndex i = 0; i < 3; ++i)
        EXPECT_EQ(sent[i]["shot_id"].asInt(), static_cast<int>(i) + 1);
    EXPECT_EQ(m_session.GetEventCount(), 0);
    // All four replies arrived whole, so none of them counts as a failed transfer, whatever they
    // contained.
    EXPECT_EQ(m_session.GetFailureCount(), 0);
    int32_t mission = 0;
    EXPECT_TRUE(m_session.GetUpdates().GetMission(0, mission));
    EXPECT_EQ(mission, 9);
    // The next call empties the updates and, without records, sends nothing.
    m_session.Heartbeat(0, 0, 0, 0, 0, 0);
    EXPECT_EQ(m_session.GetUpdates().GetCount(), 0);
    EXPECT_EQ(m_service.Log().size(), 4u);
}

TEST_F(QuilmCallTest, ServiceErrorsPassThroughAndDropTheCarriedRecords)
{
    QueueShot(1);
    for (int call = 1; call <= 4; ++call)
        m_session.Heartbeat(0, 0, 0, 0, 0, 0);
    m_service.Answer({200, "{\"err\":3}"});
    EXPECT_EQ(m_session.Heartbeat(0, 0, 0, 0, 0, 0), 3);
    // An error reply still proves that the service received the records, so they are not sent
    // again.
    EXPECT_EQ(m_session.GetEventCount(), 0);
    // The throttle answers with the last result.
    EXPECT_EQ(m_session.Heartbeat(0, 0, 0, 0, 0, 0), 3);
}

TEST_F(QuilmCallTest, DisconnectSendsAHeartbeatOnlyWhenRecordsAreQueued)
{
    EXPECT_EQ(m_session.Disconnect(1, 2, 3, 4, 5, 6), 0);
    auto log = m_service.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].path.find("/disconnect"), std::string::npos);
    EXPECT_EQ(log[0].query, "distance_travelled=1&shots_fired=2&shots_hit=3&animals_killed=4&animals_spotted="
                            "5&animals_tracked=6");

    QueueShot(1);
    m_service.Answer({200, "{\"err\":0}"});
    m_service.Answer({200, "{\"err\":5}"});
    // The queued record goes out at once, without the usual wait for the fifth call. The heartbeat
    // takes the first answer, and the 5 comes from the disconnect itself.
    EXPECT_EQ(m_session.Disconnect(0, 0, 0, 0, 0, 0), 5);
    log = m_service.Log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[1].path.find("/heartbeat"), std::string::npos);
}

TEST_F(QuilmCallTest, ConnectFillsTheStoresOrReportsWhatWentWrong)
{
    m_service.Answer({200, "<html>not json</html>"});
    // A reply that is not JSON gives -1, distinct from kNoAnswer, which the stopped service
    // produces at the end.
    EXPECT_EQ(m_session.Connect(3), -1);
    EXPECT_EQ(m_session.GetInventory().GetRowCount(), 0);
    EXPECT_EQ(m_service.Log().at(0).query, "client_version=3");

    m_service.Answer({200, R"({"err":0,"account":{"user_id":5},"inventory":[{"guid":"g1","slot":3}],
                              "spawn_licenses":[1,0,2]})"});
    EXPECT_EQ(m_session.Connect(3), 0);
    EXPECT_EQ(m_session.GetUserId(), 5);
    EXPECT_EQ(m_session.GetInventory().GetRowCount(), 1);

    m_service.Answer({200, "{\"err\":3}"});
    EXPECT_EQ(m_session.Connect(3), 3);
    // A refused connect keeps what the last good one brought.
    EXPECT_EQ(m_session.GetInventory().GetRowCount(), 1);

    m_service.Stop();
    EXPECT_EQ(m_session.Connect(3), CQuilmSession::kNoAnswer);
}

// Photos go out in the order taken, each as its own form post; a photo
// whose file is gone by then is dropped and the queue moves on.
TEST_F(QuilmCallTest, PhotosUploadInOrderOnTheWorkerAndAMissingFileIsDropped)
{
    m_session.FillStores(Json::Value(Json::objectValue)); // no user id: 0
    const std::filesystem::path folder = m_temp.Path();
    const std::string photos[] = {(folder / "a.jpg").string(), (folder / "gone.jpg").string(),
                                  (folder / "b.jpg").string()};
    // The length is given because the text starts with bytes that are not characters; 8 counts two
    // such bytes, a space and "first".
    std::ofstream(photos[0], std::ios::binary) << std::string("\xff\xd8 first", 8);
    std::ofstream(photos[2], std::ios::binary) << "second?";
    // The first upload stalls, so the others are seen waiting behind it.
    m_service.Answer({200, "{\"err\":0}", std::chrono::milliseconds(300)});
    m_session.AddEventSnapshot(photos[0], 0, 0, 0, 0, 0, 0, 0, 0, 60, nullptr);
    m_session.AddEventSnapshot(photos[1], 0, 0, 0, 0, 0, 0, 0, 0, 60, nullptr);
    m_session.UploadAnimalPhoto(photos[2], 77);
    EXPECT_EQ(m_session.PendingUploads(), 3);
    ASSERT_TRUE(NTest::WaitUntil([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); },
                                 [&] { return m_session.PendingUploads() == 0; }, "the uploads"));

    const auto log = m_service.Log();
    ASSERT_EQ(log.size(), 2u);
    // The expected hash is the 32-bit hash of the name, written as a signed decimal number, so it
    // can be negative.
    const auto hashOf = [](const std::string& name) {
        return std::to_string(static_cast<int32_t>(HashLittle(name.data(), name.size(), 0)));
    };
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].path, "/json/rgc-01-00/sid/s1/Tervok_GameClient/uploadPhoto/");
    EXPECT_EQ(log[0].query, "hash=" + hashOf(photos[0] + "_0") + "&type=1&user_id=0");
    EXPECT_EQ(Base64Decode(log[0].data), std::string("\xff\xd8 first", 8));
    // The suffix is the photo's number in the order queued. The missing photo used up number 1, so
    // this one has "_2" although it is the second request. Type 2 also carries the animal's id,
    // 77.
    EXPECT_EQ(log[1].query, "hash=" + hashOf(photos[2] + "_2") + "&type=2&individual=77&user_id=0");
    EXPECT_EQ(Base64Decode(log[1].data), "second?");
    // Only the snapshots leave a record.
    EXPECT_EQ(m_session.GetEventCount(), 2);
}

// Only a whole 200 reply lands in the target; everything else leaves no
// file, and only http and https are fetched.
TEST_F(QuilmCallTest, DownloadsKeepOnlyAWholeGoodReply)
{
    const std::filesystem::path folder = m_temp.Path();
    const std::string url = "http://" + m_service.Host() + "/files/icon.dds";
    const std::string target = (folder / "icon.dds").string();
    m_service.Answer({200, "DDS bytes"});
    ASSERT_TRUE(m_session.DownloadFile(url, target));
    EXPECT_EQ(ReadText(target), "DDS bytes");

    struct SCase
    {
        const char* what;
        std::string url;
        std::string target;
        // Answers are queued only for the cases that reach the service; one left over would go to
        // a later request.
        int status; // 0: the service is not asked
    };
    const SCase cases[] = {
        {"not found", url, (folder / "missing.dds").string(), 404},
        {"server error", url, (folder / "broken.dds").string(), 500},
        {"other scheme", "file://" + target, (folder / "local.dds").string(), 0},
        {"no folder", url, (folder / "none" / "icon.dds").string(), 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.status)
            m_service.Answer({c.status, "error page"});
        EXPECT_FALSE(m_session.DownloadFile(c.url, c.target));
        EXPECT_FALSE(std::filesystem::exists(c.target));
        // The ".download" file beside the target must be gone as well after a failure.
        EXPECT_FALSE(std::filesystem::exists(c.target + ".download"));
    }
    // Three of the four cases leave a line in these logs. They are counted here, before the last
    // 404 can add another.
    EXPECT_EQ(CountLines(folder / "_download_url_error.txt"), 2);
    EXPECT_EQ(CountLines(folder / "open_stream.txt"), 1);
    // A failed download leaves an existing file as it was.
    m_service.Answer({404, "error page"});
    EXPECT_FALSE(m_session.DownloadFile(url, target));
    EXPECT_EQ(ReadText(target), "DDS bytes");
}

TEST(QuilmRestoreEvents, KeptRecordsGoInFront)
{
    Json::Value events(Json::arrayValue);
    events.append(3);
    events.append(4);
    Json::Value kept(Json::arrayValue);
    kept.append(1);
    kept.append(2);
    // Changes the first array in place and returns its new length. The kept array is not used up,
    // since the second call below takes both records from it again.
    EXPECT_EQ(CQuilmSession::RestoreEvents(events, kept), 4);
    EXPECT_EQ(NQuilm::CompactText(events), "[1,2,3,4]\n");
    Json::Value empty(Json::arrayValue);
    EXPECT_EQ(CQuilmSession::RestoreEvents(empty, kept), 2);
}

// The session id travels in every URL: a server whose certificate the
// client's authority did not sign never sees a request.
TEST(QuilmTransportTls, OnlyServersOfTheGivenAuthorityAreSpokenTo)
{
    NTest::CTempFolder temp;
    const std::filesystem::path trusted = std::filesystem::path(temp.Path()) / "trusted";
    const std::filesystem::path stranger = std::filesystem::path(temp.Path()) / "stranger";
    std::string error;
    // Each call makes an authority of its own with a server certificate signed by it, so the two
    // folders do not trust each other.
    ASSERT_TRUE(NQuilmStandin::WriteCertificates(trusted.string(), error)) << error;
    ASSERT_TRUE(NQuilmStandin::WriteCertificates(stranger.string(), error)) << error;

    for (const bool known : {true, false})
    {
        const std::filesystem::path& serverFolder = known ? trusted : stranger;
        NQuilmTest::CFakeService service((serverFolder / "server.pem").string(),
                                         (serverFolder / "server.key").string());
        CQuilmSession session(service.Host(), "s1", "rgc");
        SQuilmTransportSettings settings;
        // The client trusts the same authority in both rounds; only the server's certificate
        // changes.
        settings.caFile = (trusted / "ca.pem").string();
        settings.diagnosticsFolder = temp.Path();
        settings.connectTimeoutSeconds = 1;
        session.SetSettings(settings);
        session.EnableSsl(true);
        EXPECT_EQ(session.Connect(1), known ? 0 : CQuilmSession::kNoAnswer) << (known ? "known" : "stranger");
        // An empty log shows that the stranger is refused during the TLS handshake, before the URL
        // with the session id is sent.
        EXPECT_EQ(service.Log().size(), known ? 1u : 0u);
    }
}
