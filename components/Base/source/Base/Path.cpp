/*
 * Cuts and normalises path text without touching the file system. The helpers find the last
 * separator of either kind and the extension's dot, and the public functions cut the text there
 * and return a new string; StrToLower instead edits its argument. Base name, file name and
 * directory come back in lower case, while the extension functions and ToBackslashes keep the
 * case.
 */
#include "Base/Path.h"

#include <algorithm>

namespace
{
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

size_t LastSeparator(std::string_view path) { return path.find_last_of("\\/"); }

// Position of the extension's dot, or npos when the last dot lies in a folder name.
size_t ExtensionDot(std::string_view path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return dot;
    // In "a.b\c" the dot at 1 precedes the separator at 3, so it belongs to the folder and there
    // is no extension.
    const size_t separator = LastSeparator(path);
    if (separator != std::string_view::npos && separator > dot)
        return std::string_view::npos;
    return dot;
}
} // namespace

std::string ToLower(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), LowerAscii);
    return result;
}

void StrToLower(char* text)
{
    // A null text ends the loop before it is read.
    for (; text && *text; ++text)
        *text = LowerAscii(*text);
}

std::string GetBaseNameLower(std::string_view path)
{
    const size_t separator = LastSeparator(path);
    return ToLower(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

std::string GetFileName(std::string_view path, bool keepExtension, bool keepDirectory)
{
    if (!keepDirectory)
    {
        const size_t separator = LastSeparator(path);
        if (separator != std::string_view::npos)
            path.remove_prefix(separator + 1);
    }
    // With both flags false "Models\Tree.XML" becomes "tree"; keeping only the directory gives
    // "models\tree".
    if (!keepExtension)
    {
        const size_t dot = ExtensionDot(path);
        if (dot != std::string_view::npos)
            path = path.substr(0, dot);
    }
    return ToLower(path);
}

std::string GetDirectory(std::string_view path)
{
    const size_t separator = LastSeparator(path);
    // The separator itself is dropped: "A\B\c.txt" gives "a\b".
    return separator == std::string_view::npos ? std::string() : ToLower(path.substr(0, separator));
}

std::string GetExtension(std::string_view path)
{
    const size_t dot = ExtensionDot(path);
    // "name." and "name" both give an empty string.
    return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot + 1));
}

std::string RemoveExtension(std::string_view path)
{
    const size_t dot = ExtensionDot(path);
    return std::string(dot == std::string_view::npos ? path : path.substr(0, dot));
}

std::string ToBackslashes(std::string_view path)
{
    std::string result(path);
    std::replace(result.begin(), result.end(), '/', '\\');
    return result;
}
