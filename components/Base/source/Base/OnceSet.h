#pragma once
// Keys seen so far, safe from any thread: First is true the first time a key
// comes. Trace lines the running game prints once each go through one.
#include <mutex>
#include <set>
#include <string>

class COnceSet
{
public:
    bool First(const std::string& key)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_seen.insert(key).second;
    }

private:
    std::mutex m_lock;
    std::set<std::string> m_seen;
};
