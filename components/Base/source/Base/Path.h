#pragma once
#include <string>
#include <string_view>

// Path and name functions over data names ("\" or "/" separators, any case).
// Lower-casing is ASCII only, as the data names are.

// The text after the last "\" or "/", lower-cased: the name an archive stores.
std::string GetBaseNameLower(std::string_view path);
// Lower-cases a zero-terminated text in place.
void StrToLower(char* text);
std::string ToLower(std::string_view text);
// Lower-cased name; the folder part and the extension are dropped unless kept.
std::string GetFileName(std::string_view path, bool keepExtension, bool keepDirectory);
// The part before the last separator, lower-cased; empty when there is none.
std::string GetDirectory(std::string_view path);
// The text after the last "." of the last component; empty when there is none.
std::string GetExtension(std::string_view path);
std::string RemoveExtension(std::string_view path);
std::string ToBackslashes(std::string_view path);
