#pragma once
#include <httplib.h>

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace NQuilmTest
{
// A service on 127.0.0.1 (a port of its own; HTTPS when given a certificate
// and key) that logs every request and answers from a script: queued
// answers first, then {"err":0}.
class CFakeService
{
public:
    struct SRequest
    {
        std::string method; // "GET" or "POST"
        std::string path;
        std::string query;  // the text after the last "/?"
        std::string events; // the decoded "events" form field, if any
        std::string data;   // the decoded "data" form field, if any
    };
    struct SAnswer
    {
        int status = 200;
        std::string body = "{\"err\":0}";
        std::chrono::milliseconds stall{0};
    };

    explicit CFakeService(const std::string& certificate = {}, const std::string& key = {})
        : m_owned(certificate.empty()
                      ? std::make_unique<httplib::Server>()
                      : std::make_unique<httplib::SSLServer>(certificate.c_str(), key.c_str())),
          m_server(*m_owned)
    {
        const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
            SAnswer answer;
            {
                std::lock_guard lock(m_mutex);
                SRequest logged{request.method, request.path, {}, {}, {}};
                const size_t query = request.target.rfind("/?");
                if (query != std::string::npos)
                    logged.query = request.target.substr(query + 2);
                if (request.has_param("events"))
                    logged.events = request.get_param_value("events");
                if (request.has_param("data"))
                    logged.data = request.get_param_value("data");
                m_log.push_back(logged);
                if (!m_answers.empty())
                {
                    answer = m_answers.front();
                    m_answers.pop_front();
                }
            }
            if (answer.stall.count() > 0)
                std::this_thread::sleep_for(answer.stall);
            response.status = answer.status;
            response.set_content(answer.body, "application/json");
        };
        m_server.Get(".*", handle);
        m_server.Post(".*", handle);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        // Bound and listening already: connections wait in the backlog.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~CFakeService() { Stop(); }
    CFakeService(const CFakeService&) = delete;
    CFakeService& operator=(const CFakeService&) = delete;

    void Stop()
    {
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    std::string Host() const { return "127.0.0.1:" + std::to_string(m_port); }
    void Answer(SAnswer answer)
    {
        std::lock_guard lock(m_mutex);
        m_answers.push_back(std::move(answer));
    }
    std::vector<SRequest> Log()
    {
        std::lock_guard lock(m_mutex);
        return m_log;
    }

private:
    std::unique_ptr<httplib::Server> m_owned;
    httplib::Server& m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::deque<SAnswer> m_answers;
    std::vector<SRequest> m_log;
};
} // namespace NQuilmTest
