#pragma once
#include <string>

// A service address "scheme://host/path", whose path may carry the language
// as "lang/<code>".
struct SServiceUrl
{
    std::string scheme;
    std::string host;
    std::string path;
    std::string language = "en";
};

// False when the text has no ':' or no "//"; the language is then "en".
bool ParseServiceUrl(const std::string& text, SServiceUrl& url);
