#pragma once
#include <string>
#include <utility>
#include <vector>

// The program's options: "/name", "/name=value" or "/name:value", separated
// by blanks. Duplicate names stay in the list; look-ups take the first.
class CCommandLine
{
public:
    // Parses the process's command line.
    CCommandLine();
    explicit CCommandLine(const std::string& text);

    bool HasOption(const char* name) const;
    // The value of the first option of that name; empty when there is none.
    std::string GetOption(const char* name) const;
    // Splits one option (the text after its '/') and stores it.
    void AddOption(const std::string& option);

    const std::vector<std::pair<std::string, std::string>>& GetOptions() const { return m_options; }

private:
    void Parse(const std::string& text);

    std::vector<std::pair<std::string, std::string>> m_options;
};

// The text without leading and trailing blanks (the space character only).
std::string TrimBlanks(const std::string& text);
