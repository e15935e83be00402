#include "Base/AsyncFile.h"

#include "platform/System/FileSystem.h"

namespace NLibrary
{
bool CAsyncFile::Open(const std::string& path)
{
    m_name = path;
    FILE* file = NPlatform::OpenFile(path, "rb");
    m_open = file != nullptr;
    if (file)
        std::fclose(file);
    return m_open;
}
} // namespace NLibrary
