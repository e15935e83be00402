#include "Online/ServiceUrl.h"

bool ParseServiceUrl(const std::string& address, std::string& host, std::string& sessionId,
                     std::string& scheme, std::string& language)
{
    language = "en";
    const size_t colon = address.find(':');
    if (colon == std::string::npos)
        return false;
    scheme = address.substr(0, colon);
    const size_t slashes = address.find("//");
    if (slashes == std::string::npos)
        return false;
    std::string rest = address.substr(slashes + 2);
    const size_t hostEnd = rest.find('/');
    if (hostEnd == std::string::npos)
        return false;
    host = rest.substr(0, hostEnd);
    rest = rest.substr(hostEnd + 1);
    const size_t sessionEnd = rest.find('/');
    if (sessionEnd == std::string::npos)
        return false;
    sessionId = rest.substr(0, sessionEnd);
    rest = rest.substr(sessionEnd + 1);
    const size_t lang = rest.find("lang/");
    if (lang != std::string::npos)
    {
        // Takes all that follows the 5 characters of "lang/", less one closing slash: "lang/de/"
        // gives "de/" and then "de".
        language = rest.substr(lang + 5);
        if (!language.empty() && language.back() == '/')
            language.pop_back();
    }
    return true;
}
