/*
 * Parses the command line in one pass: a '/' opens an option, the next blank or the end of the
 * text closes it, and AddOption splits it into name and value. Text outside an option is ignored,
 * so "/width=800 foo /log" yields width with "800" and log with an empty value.
 */
#include "GameSystem/CommandLineOptions.h"

#include "platform/System/CommandLine.h"

std::string TrimBlanks(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

CCommandLine::CCommandLine() { Parse(NPlatform::GetCommandLine()); }

CCommandLine::CCommandLine(const std::string& text) { Parse(text); }

void CCommandLine::Parse(const std::string& text)
{
    bool open = false;
    std::string option;
    for (const char c : text)
    {
        if (!open)
        {
            if (c == '/')
            {
                open = true;
                option.clear();
            }
            continue;
        }
        if (c == ' ')
        {
            AddOption(option);
            open = false;
            continue;
        }
        // A '/' inside an open option is ordinary text: "/path=a/b" keeps the value "a/b".
        option += c;
    }
    if (open)
        AddOption(option);
}

void CCommandLine::AddOption(const std::string& option)
{
    std::string name = option;
    std::string value;
    if (option.size() >= 2)
    {
        // The search starts at index 1, so a leading separator belongs to the name. Only the first
        // match splits: "a=b:c" gives "a" and "b:c".
        const size_t separator = option.find_first_of(":=", 1);
        if (separator != std::string::npos)
        {
            name = option.substr(0, separator);
            value = option.substr(separator + 1);
        }
    }
    name = TrimBlanks(name);
    // A lone "/" has no name and is dropped.
    if (name.empty())
        return;
    m_options.emplace_back(std::move(name), TrimBlanks(value));
}

bool CCommandLine::HasOption(const char* name) const
{
    for (const auto& option : m_options)
        if (option.first == name)
            return true;
    return false;
}

std::string CCommandLine::GetOption(const char* name) const
{
    for (const auto& option : m_options)
        if (option.first == name)
            return option.second;
    return std::string();
}
