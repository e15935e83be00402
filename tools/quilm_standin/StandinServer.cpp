#include "StandinServer.h"

#include <charconv>
#include <httplib.h>
#include <json/reader.h>
#include <json/writer.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace NQuilmStandin
{
namespace
{
// Longer than any client time-out; Stop ends it sooner.
constexpr std::chrono::seconds kStallLimit{60};
// The largest request body taken: a photo of some megabytes as Base64 text.
constexpr size_t kMaxPostBytes = 16u << 20;
// The session's event for a confirmed kill, the update that scores it, and
// the score the sample service gives every kill.
constexpr int kConfirmKillEvent = 3;
constexpr int kAnimalHitEvent = 1;
constexpr int kAnimalDataEvent = 7;
constexpr int kTrophyScoreUpdate = 6;
constexpr int kServiceKillScore = 120;

// An array of records, each naming its event, and its shot and individual
// when it has them, by whole numbers.
bool WellFormedEvents(const Json::Value& records)
{
    if (!records.isArray())
        return false;
    for (const Json::Value& record : records)
    {
        if (!record.isObject() || !record["event"].isInt())
            return false;
        for (const char* key : {"shot_id", "individual"})
            if (!record[key].isNull() && !record[key].isInt())
                return false;
    }
    return true;
}

// A field the checks above do not vouch for: its number, or "?".
std::string FieldText(const Json::Value& record, const char* key)
{
    return record[key].isInt() ? std::to_string(record[key].asInt()) : std::string("?");
}

// The reader throws past its nesting limit; a damaged request is a 400, not
// a stopped server.
bool ParseStream(const Json::CharReaderBuilder& builder, std::istream& in, Json::Value& out,
                 std::string& errors)
{
    try
    {
        return Json::parseFromStream(builder, in, &out, &errors);
    }
    catch (const std::exception& error)
    {
        errors = error.what();
        return false;
    }
}

std::string WriteJson(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

std::string ErrorReply(int err)
{
    Json::Value reply;
    reply["err"] = err;
    return WriteJson(reply);
}

bool IsBase64(const std::string& text)
{
    if (text.size() % 4 != 0)
        return false;
    std::vector<unsigned char> decoded(text.size() / 4 * 3 + 1);
    return EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(text.data()),
                           static_cast<int>(text.size())) >= 0;
}

// A file name under files/, never a path out of it.
bool IsPlainFileName(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name != "." && name != "..";
}

// The connect's build number and the disconnect's statistics, for the log.
// Only whole numbers are shown: the rest of a request stays out of it.
std::string LoggedCounters(const httplib::Request& request)
{
    static const char* const kCounters[] = {"client_version", "distance_travelled", "shots_fired",
                                            "shots_hit",      "animals_killed",     "animals_spotted",
                                            "animals_tracked"};
    std::string line;
    for (const char* name : kCounters)
    {
        if (!request.has_param(name))
            continue;
        const std::string value = request.get_param_value(name);
        long number = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
        const bool whole = error == std::errc() && end == value.data() + value.size() && !value.empty();
        line += std::string(" ") + name + "=" + (whole ? std::to_string(number) : std::string("?"));
    }
    return line;
}
} // namespace

struct CStandin::SSession
{
    Json::Value connect;
    Json::Value updates; // one list per sent heartbeat
    Json::ArrayIndex nextUpdates = 0;
};

bool ParseFault(const std::string& text, std::string& method, SFault& fault)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, ':');)
        parts.push_back(part);
    if (parts.size() < 2 || parts[0].empty())
        return false;
    method = parts[0];
    fault = SFault();
    size_t next = 2;
    const std::string& kind = parts[1];
    try
    {
        if (kind == "drop")
            fault.kind = SFault::EKind::Drop;
        else if (kind == "stall")
            fault.kind = SFault::EKind::Stall;
        else if (kind == "garbled")
            fault.kind = SFault::EKind::Garbled;
        else if ((kind == "http" || kind == "err") && parts.size() >= 3)
        {
            fault.kind = kind == "http" ? SFault::EKind::Http : SFault::EKind::Err;
            fault.value = std::stoi(parts[2]);
            next = 3;
        }
        else
            return false;
        if (parts.size() > next)
            fault.count = std::stoi(parts[next]);
    }
    catch (const std::exception&)
    {
        return false;
    }
    return fault.count > 0 && parts.size() <= next + 1;
}

CStandin::CStandin() = default;

CStandin::~CStandin() { Stop(); }

bool CStandin::Start(const std::string& dataFolder, std::string& error)
{
    m_folder = (std::filesystem::path(dataFolder) / "quilm").string();
    std::ifstream file(std::filesystem::path(m_folder) / "service.json", std::ios::binary);
    Json::Value data;
    Json::CharReaderBuilder builder;
    if (!file || !ParseStream(builder, file, data, error) || !data["sessions"].isArray())
    {
        error = "cannot read " + m_folder + "/service.json " + error;
        return false;
    }
    for (const Json::Value& session : data["sessions"])
    {
        auto entry = std::make_unique<SSession>();
        entry->connect = session["connect"];
        entry->updates = session["heartbeat_updates"];
        m_sessions[session["session_id"].asString()] = std::move(entry);
    }

    const std::string certificate = m_folder + "/server.pem";
    const std::string key = m_folder + "/server.key";
    auto server = std::make_unique<httplib::SSLServer>(certificate.c_str(), key.c_str());
    if (!server->is_valid())
    {
        error = "cannot use the certificate " + certificate;
        return false;
    }
    m_server = std::move(server);
    const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
        const std::string& session = request.matches[1];
        const std::string method = request.matches[2];
        SFault fault;
        if (TakeFault(method, fault))
        {
            Log(method + " fault");
            switch (fault.kind)
            {
            case SFault::EKind::Drop:
                // Promises more than it sends, then closes.
                response.set_content_provider(1000, "application/json",
                                              [](size_t, size_t, httplib::DataSink& sink) {
                                                  sink.write("{\"err\":", 7);
                                                  return false;
                                              });
                return;
            case SFault::EKind::Stall:
                StallUntilStopped();
                response.status = 503;
                return;
            case SFault::EKind::Garbled:
                response.set_content("{\"err\":0,\"upd", "application/json");
                return;
            case SFault::EKind::Http:
                response.status = fault.value;
                response.set_content("<html><body>Service unavailable</body></html>", "text/html");
                return;
            case SFault::EKind::Err:
                response.set_content(ErrorReply(fault.value), "application/json");
                return;
            }
        }
        int status = 200;
        std::string body;
        Serve(session, method, request.get_param_value("events"), request.has_param("events"),
              request.get_param_value("data"), request.has_param("data"), LoggedCounters(request), status,
              body);
        // Addresses in the data name the stand-in's own port as "{port}".
        for (size_t at = body.find("{port}"); at != std::string::npos; at = body.find("{port}", at))
            body.replace(at, 6, std::to_string(m_port));
        response.status = status;
        response.set_content(body, "application/json");
    };
    const char* rpc = R"(/json/rgc-01-00/sid/([^/]+)/Tervok_GameClient/([A-Za-z]+)(/.*)?)";
    m_server->Get(rpc, handle);
    // Posts are read through a content reader: the library's own form
    // parsing refuses bodies past 8 KB, and a photo upload is far larger.
    m_server->Post(rpc, [handle](const httplib::Request& request, httplib::Response& response,
                                 const httplib::ContentReader& reader) {
        std::string body;
        reader([&body](const char* chunk, size_t length) {
            body.append(chunk, length);
            return body.size() <= kMaxPostBytes;
        });
        if (body.size() > kMaxPostBytes)
        {
            response.status = 413;
            return;
        }
        httplib::Request withForm = request;
        httplib::detail::parse_query_text(body, withForm.params);
        handle(withForm, response);
    });
    m_server->Get(R"(/files/([^/]+))", [this](const httplib::Request& request, httplib::Response& response) {
        const std::string name = request.matches[1];
        std::ifstream served(std::filesystem::path(m_folder) / "files" / name, std::ios::binary);
        if (!IsPlainFileName(name) || !served)
        {
            Log("file missing");
            response.status = 404;
            return;
        }
        std::stringstream content;
        content << served.rdbuf();
        Log("file " + name);
        response.set_content(content.str(), "application/octet-stream");
    });

    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
    {
        error = "cannot bind a port on 127.0.0.1";
        return false;
    }
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    return true;
}

void CStandin::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stopped.notify_all();
    if (m_server)
        m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

void CStandin::StallUntilStopped()
{
    std::unique_lock lock(m_mutex);
    m_stopped.wait_for(lock, kStallLimit, [this] { return m_stopping; });
}

void CStandin::SetFault(const std::string& method, const SFault& fault)
{
    std::lock_guard lock(m_mutex);
    m_faults[method] = fault;
}

bool CStandin::TakeFault(const std::string& method, SFault& fault)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_faults.find(method);
    if (found == m_faults.end())
        return false;
    fault = found->second;
    if (--found->second.count <= 0)
        m_faults.erase(found);
    return true;
}

std::vector<std::string> CStandin::GetLog() const
{
    std::lock_guard lock(m_mutex);
    return m_log;
}

void CStandin::Log(const std::string& line)
{
    std::lock_guard lock(m_mutex);
    m_log.push_back(line);
    std::printf("quilm_standin: %s\n", line.c_str());
    std::fflush(stdout);
    std::ofstream file(std::filesystem::path(m_folder) / "standin.log", std::ios::app);
    file << line << '\n';
}

void CStandin::Serve(const std::string& session, const std::string& method, const std::string& events,
                     bool hasEvents, const std::string& data, bool hasData, const std::string& counters,
                     int& status, std::string& body)
{
    SSession* known = nullptr;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_sessions.find(session);
        known = found == m_sessions.end() ? nullptr : found->second.get();
    }
    if (!known)
    {
        Log(method + " unknown session");
        body = ErrorReply(3);
        return;
    }
    if (method == "connect")
    {
        Json::Value reply = known->connect;
        reply["err"] = 0;
        body = WriteJson(reply);
        Log("connect" + counters);
        return;
    }
    if (method == "heartbeat")
    {
        Json::Value records;
        if (hasEvents)
        {
            Json::CharReaderBuilder builder;
            std::istringstream text(events);
            std::string errors;
            if (!ParseStream(builder, text, records, errors) || !WellFormedEvents(records))
            {
                Log("heartbeat damaged events");
                status = 400;
                body = ErrorReply(400);
                return;
            }
        }
        Json::Value reply;
        reply["err"] = 0;
        {
            std::lock_guard lock(m_mutex);
            reply["updates"] = known->nextUpdates < known->updates.size()
                                   ? known->updates[known->nextUpdates++]
                                   : Json::Value(Json::arrayValue);
        }
        // A confirmed kill is scored at once: the answer names the kill by
        // its individual, which the game compares with its own, and carries
        // the service's score text.
        for (const Json::Value& record : records)
            if (record["event"].asInt() == kConfirmKillEvent)
            {
                Json::Value scored;
                scored["update"] = kTrophyScoreUpdate;
                scored["score"] = std::to_string(record["individual"].asInt());
                scored["individual"] = kServiceKillScore;
                scored["trophy_shot"] = 1;
                reply["updates"].append(scored);
            }
        std::string line = "heartbeat " + std::string(hasEvents ? "POST" : "GET") +
                           " events=" + std::to_string(records.size());
        for (const Json::Value& record : records)
            line += " " + std::to_string(record["event"].asInt()) + ":" +
                    std::to_string(record["shot_id"].asInt());
        Log(line);
        // What a hit and an animal's data say of the animal, for the runs
        // that check them.
        for (const Json::Value& record : records)
            if (record["event"].asInt() == kAnimalHitEvent)
                Log("animal hit of individual " + std::to_string(record["individual"].asInt()) + ", activity " +
                    FieldText(record, "animal_state"));
            else if (record["event"].asInt() == kAnimalDataEvent)
                Log("animal data of individual " + std::to_string(record["individual"].asInt()) + ", texture " +
                    FieldText(record, "texture"));
        body = WriteJson(reply);
        return;
    }
    if (method == "uploadPhoto")
    {
        if (!hasData || !IsBase64(data))
        {
            Log("uploadPhoto damaged data");
            status = 400;
            body = ErrorReply(400);
            return;
        }
        Log("uploadPhoto bytes=" + std::to_string(data.size() / 4 * 3));
        body = ErrorReply(0);
        return;
    }
    if (method == "ping" || method == "disconnect")
    {
        Log(method + counters);
        body = ErrorReply(0);
        return;
    }
    Log(method + " unknown method");
    status = 404;
    body = ErrorReply(404);
}
} // namespace NQuilmStandin
