#pragma once
#include "Base/Debug.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace NTest
{
// Collects every diagnostic line while it lives (from any thread).
class CDiagnostics
{
public:
    CDiagnostics()
    {
        Clear();
        SetDebugSink(&CDiagnostics::Collect);
    }
    ~CDiagnostics() { SetDebugSink(nullptr); }
    CDiagnostics(const CDiagnostics&) = delete;
    CDiagnostics& operator=(const CDiagnostics&) = delete;

    // A copy (const, so that clearing it by mistake does not compile: use Clear()).
    const std::vector<std::string> Lines() const
    {
        std::lock_guard lock(Mutex());
        return Store();
    }
    void Clear()
    {
        std::lock_guard lock(Mutex());
        Store().clear();
    }
    // Every line, one after the other.
    std::string Text() const
    {
        std::lock_guard lock(Mutex());
        std::string text;
        for (const std::string& line : Store())
            text += line;
        return text;
    }
    // How many lines equal text.
    size_t Count(const std::string& text) const
    {
        std::lock_guard lock(Mutex());
        size_t count = 0;
        for (const std::string& line : Store())
            count += line == text;
        return count;
    }
    // How many lines contain text.
    size_t CountContaining(const std::string& text) const
    {
        std::lock_guard lock(Mutex());
        size_t count = 0;
        for (const std::string& line : Store())
            count += line.find(text) != std::string::npos;
        return count;
    }
    // A line containing text.
    bool Saw(const std::string& text) const
    {
        std::lock_guard lock(Mutex());
        for (const std::string& line : Store())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    // A line equal to text.
    bool Contains(const std::string& text) const
    {
        std::lock_guard lock(Mutex());
        for (const std::string& line : Store())
            if (line == text)
                return true;
        return false;
    }

private:
    static void Collect(const char* text)
    {
        std::lock_guard lock(Mutex());
        Store().push_back(text);
    }
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<std::string>& Store()
    {
        static std::vector<std::string> lines;
        return lines;
    }
};

// Every diagnostic line to stderr from here on: for a death test's child,
// whose output the test matches.
inline void DiagnosticsToStderr() { SetDebugSink(&DebugToStderr); }
} // namespace NTest
