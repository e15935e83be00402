#pragma once
#include <string>

// Takes a service address "scheme://host/session id/...[lang/<code>[/]]"
// apart. The language is "en" unless the rest names one. False for an
// address without ':', without "//" or with fewer than two '/'-ended parts
// after "//"; outputs found before the failure stay set.
bool ParseServiceUrl(const std::string& address, std::string& host, std::string& sessionId,
                     std::string& scheme, std::string& language);
