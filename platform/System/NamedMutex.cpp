/*
 * Each mutex is an flock on a lock file, with m_fd, m_owned and m_alreadyExists recording where
 * this handle stands. Create opens the file and may try the lock once, Wait blocks for it, and
 * Release drops it but keeps the file open for a later Wait.
 */
#include "platform/System/NamedMutex.h"

#include "platform/System/Folders.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace NPlatform
{
std::string CNamedMutex::LockFilePath(const std::string& name)
{
    std::string file;
    for (const char c : name)
        file += (c == '\\' || c == '/') ? '_' : c;
    return PathAppend(GetRuntimeFolder(), file + ".lock");
}

CNamedMutex::~CNamedMutex() { Close(); }

bool CNamedMutex::Create(const std::string& name, bool initialOwner)
{
    Close();
    m_fd = ::open(LockFilePath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0)
        return false;
    if (!initialOwner)
        return true;
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
    {
        m_owned = true;
        return true;
    }
    // Another holder still counts as success: the handle stays open but unowned, so Wait can block
    // on it.
    if (errno == EWOULDBLOCK)
    {
        m_alreadyExists = true;
        return true;
    }
    // Neither owned nor held by another: the handle is no good.
    Close();
    return false;
}

bool CNamedMutex::Wait()
{
    if (m_fd < 0)
        return false;
    // No count is kept: repeated Waits return at once, and one Release undoes them all.
    if (m_owned)
        return true;
    int result;
    do
        result = ::flock(m_fd, LOCK_EX);
    while (result != 0 && errno == EINTR);
    m_owned = result == 0;
    return m_owned;
}

void CNamedMutex::Release()
{
    if (m_fd >= 0 && m_owned)
        ::flock(m_fd, LOCK_UN);
    m_owned = false;
}

void CNamedMutex::Close()
{
    Release();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_alreadyExists = false;
}
} // namespace NPlatform
