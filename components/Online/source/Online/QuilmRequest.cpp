/*
 * Builds one call's query and form body as name=value text. The other adders end in AddQueryParam
 * or AddBodyParam, which write values as given, so JSON and file data are escaped first.
 */
#include "Online/QuilmRequest.h"

#include "Base/Base64.h"

#include "Online/QuilmJson.h"
#include "Online/QuilmKeys.h"
#include "Online/QuilmTransport.h"

#include <fstream>
#include <iterator>

void CQuilmRequest::AddQueryParam(const std::string& name, const std::string& value)
{
    // Adding a=1 and then b=2 gives "?a=1&b=2".
    m_query += m_queryEmpty ? NQuilm::kQuestionMark : NQuilm::kAmpersand;
    m_query += name + "=" + value;
    m_queryEmpty = false;
}

void CQuilmRequest::AddBodyParam(const std::string& name, const std::string& value)
{
    if (!m_bodyEmpty)
        m_body += NQuilm::kAmpersand;
    m_body += name + "=" + value;
    m_bodyEmpty = false;
}

void CQuilmRequest::AddIntParam(const std::string& name, int value)
{
    AddQueryParam(name, std::to_string(value));
}

void CQuilmRequest::AddJsonParam(const std::string& name, const Json::Value& value)
{
    AddBodyParam(name, m_transport->Escape(NQuilm::CompactText(value)));
}

bool CQuilmRequest::AttachFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        return false;
    // Base64 text can hold '+', '/' and '=', which have their own meaning in a form body.
    AddBodyParam("data", m_transport->Escape(Base64Encode(bytes)));
    return true;
}
