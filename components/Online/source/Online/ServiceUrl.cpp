#include "Online/ServiceUrl.h"

bool ParseServiceUrl(const std::string& text, SServiceUrl& url)
{
    url = SServiceUrl();
    const size_t colon = text.find(':');
    const size_t slashes = text.find("//");
    if (colon == std::string::npos || slashes == std::string::npos)
        return false;
    url.scheme = text.substr(0, colon);
    const size_t hostStart = slashes + 2;
    const size_t pathStart = text.find('/', hostStart);
    url.host =
        text.substr(hostStart, pathStart == std::string::npos ? std::string::npos : pathStart - hostStart);
    if (pathStart == std::string::npos)
        return true;
    url.path = text.substr(pathStart);
    const size_t lang = url.path.find("lang/");
    if (lang != std::string::npos)
    {
        const size_t codeStart = lang + 5;
        const size_t codeEnd = url.path.find('/', codeStart);
        const std::string code = url.path.substr(
            codeStart, codeEnd == std::string::npos ? std::string::npos : codeEnd - codeStart);
        if (!code.empty())
            url.language = code;
    }
    return true;
}
