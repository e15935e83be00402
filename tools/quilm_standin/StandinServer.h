#pragma once
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib
{
class Server;
}

namespace NQuilmStandin
{
// What the stand-in does to a method's next answers instead of answering.
struct SFault
{
    enum class EKind
    {
        Drop,    // closes the connection before a full reply
        Stall,   // says nothing until the client gives up or the stand-in stops
        Garbled, // status 200 with damaged JSON
        Http,    // an HTML page with the status `value`
        Err,     // {"err": value}
    };
    EKind kind = EKind::Drop;
    int value = 0;
    // How many answers it replaces.
    int count = 1;
};

// Parses "METHOD:KIND[:COUNT]" (KIND drop, stall, garbled, http:CODE, err:N).
bool ParseFault(const std::string& text, std::string& method, SFault& fault);

// The online service's local stand-in: HTTPS on 127.0.0.1 with the
// certificate in <data>/quilm, serving the sessions of
// <data>/quilm/service.json and the files under <data>/quilm/files. Each
// request is logged to stdout and <data>/quilm/standin.log, never with its
// session id.
class CStandin
{
public:
    CStandin();
    ~CStandin();
    CStandin(const CStandin&) = delete;
    CStandin& operator=(const CStandin&) = delete;

    // Binds a free port on 127.0.0.1 and serves on a thread of its own.
    bool Start(const std::string& dataFolder, std::string& error);
    // Ends stalls at once and waits for the server.
    void Stop();
    int GetPort() const { return m_port; }

    void SetFault(const std::string& method, const SFault& fault);
    std::vector<std::string> GetLog() const;

private:
    struct SSession;
    // counters: the request's numeric fields as the log shows them.
    void Serve(const std::string& session, const std::string& method, const std::string& events,
               bool hasEvents, const std::string& data, bool hasData, const std::string& counters,
               int& status, std::string& body);
    bool TakeFault(const std::string& method, SFault& fault);
    void Log(const std::string& line);
    void StallUntilStopped();

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::string m_folder;
    std::map<std::string, std::unique_ptr<SSession>> m_sessions;
    std::map<std::string, SFault> m_faults;
    std::vector<std::string> m_log;
    mutable std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stopping = false;
};
} // namespace NQuilmStandin
