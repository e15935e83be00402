#pragma once
#include <string>

// The name with "_" and the language's short code before the extension (or
// at the end when there is none); unchanged in English or without a locator.
std::string GetLocalizedFileName(const std::string& name);
