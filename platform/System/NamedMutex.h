#pragma once
#include <string>

namespace NPlatform
{
// A mutex shared between processes by name: a lock file in the runtime
// folder, held with an advisory lock. The lock goes away with the process, so
// a crashed owner never blocks the next start.
class CNamedMutex
{
public:
    CNamedMutex() = default;
    CNamedMutex(const CNamedMutex&) = delete;
    CNamedMutex& operator=(const CNamedMutex&) = delete;
    ~CNamedMutex();

    // Opens the mutex; with `initialOwner` it is taken when no one holds it.
    // False when the lock file cannot be opened or locked (other than by
    // another holder). The lock file is not inherited by started programs.
    bool Create(const std::string& name, bool initialOwner);
    // Someone else held the mutex when it was created.
    bool AlreadyExists() const { return m_alreadyExists; }
    bool IsOwned() const { return m_owned; }
    bool IsOpen() const { return m_fd >= 0; }

    // Blocks until this handle owns the mutex.
    bool Wait();
    void Release();
    void Close();

    // The lock file of a name (exposed for tests).
    static std::string LockFilePath(const std::string& name);

private:
    int m_fd = -1;
    bool m_owned = false;
    bool m_alreadyExists = false;
};
} // namespace NPlatform
