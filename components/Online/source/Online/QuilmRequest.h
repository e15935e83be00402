#pragma once
#include <json/value.h>

#include <string>

class CQuilmTransport;

// The parameters of one service call: integers in the URL query, JSON
// values (compact text, percent-escaped) in a form body. Names are never
// escaped.
class CQuilmRequest
{
public:
    explicit CQuilmRequest(const CQuilmTransport& transport) : m_transport(&transport) {}

    void AddQueryParam(const std::string& name, const std::string& value);
    void AddBodyParam(const std::string& name, const std::string& value);
    void AddIntParam(const std::string& name, int value);
    void AddJsonParam(const std::string& name, const Json::Value& value);
    // The file's bytes as Base64 text, percent-escaped, in the body
    // parameter "data"; false when the file cannot be read.
    bool AttachFile(const std::string& path);
    // Escapes with another transport's handle (a copy handed to a thread).
    void SetTransport(const CQuilmTransport& transport) { m_transport = &transport; }

    bool HasQuery() const { return !m_queryEmpty; }
    bool HasBody() const { return !m_bodyEmpty; }
    // Begins with '?' once a parameter is in it.
    const std::string& GetQuery() const { return m_query; }
    const std::string& GetBody() const { return m_body; }

private:
    bool m_queryEmpty = true;
    bool m_bodyEmpty = true;
    std::string m_query;
    std::string m_body;
    const CQuilmTransport* m_transport;
};
