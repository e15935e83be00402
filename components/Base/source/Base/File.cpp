/*
 * Opens files and serves them through one handle type, whether plain disk files or entries inside
 * an archive. Opens for reading search the archive first and fall back to the disk; other modes go
 * straight to the disk. CFile wraps a handle and branches on IsEntry: a plain file relies on the
 * position of its own FILE, while an entry shares the archive's FILE and keeps its own position,
 * applied by a seek before the read.
 */
#include "Base/File.h"

#include "Base/Archive.h"
#include "Base/Debug.h"
#include "Base/Path.h"
#include "platform/System/FileSystem.h"

#include <algorithm>
#include <limits>

namespace NLibrary
{
namespace
{
// Null for an unknown mode, which makes OpenDiskFileHandle fail. CFile::Open turns such a mode
// into 0 beforehand; OpenOnDisk does not.
const char* DiskMode(int mode)
{
    switch (mode)
    {
    case 0:
        return "rb";
    case 1:
        return "wb";
    case 2:
        return "ab";
    case 3:
        return "r+";
    default:
        return nullptr;
    }
}

FileHandle OpenArchiveEntry(const SArchiveFind& found)
{
    if (!found.file || !found.file->IsOpen())
        return nullptr;
    FileHandle handle = std::make_unique<SFileHandle>();
    handle->file = found.file->GetFilePointer();
    handle->baseOffset = found.entry->offset;
    handle->size = found.entry->size;
    return handle;
}
} // namespace

SFileHandle::~SFileHandle()
{
    if (file && !IsEntry())
        std::fclose(file);
}

FileHandle OpenDiskFileHandle(int mode, const std::string& path)
{
    const char* diskMode = DiskMode(mode);
    if (!diskMode || path.empty())
        return nullptr;
    FILE* file = NPlatform::OpenFile(path, diskMode);
    if (!file)
        return nullptr;
    FileHandle handle = std::make_unique<SFileHandle>();
    handle->file = file;
    handle->name = path;
    return handle;
}

FileHandle OpenFileHandle(int mode, const std::string& path)
{
    if (mode != 0 || path.empty())
        return OpenDiskFileHandle(mode, path);
    const CArchive* archive = CArchive::GetInstance();
    if (!archive)
        return OpenDiskFileHandle(0, path);

    const SArchiveFind found = archive->FindEntry(path);
    if (found.entry)
    {
        // An entry whose archive is not open yields null here; the disk is not tried.
        FileHandle handle = OpenArchiveEntry(found);
        if (handle)
            handle->name = path;
        return handle;
    }
    DebugPrintf("%s is missing from archive file\n", path.c_str());
    FileHandle handle = OpenDiskFileHandle(0, path);
    if (handle && ToBackslashes(path).find("\\SFX\\") == std::string::npos)
        DebugPrintf("!!! WTF !!! file on disk but not in arc: %s\n", path.c_str());
    return handle;
}

void CloseFileHandle(FileHandle& handle) { handle.reset(); }

size_t ReadFileHandle(SFileHandle& handle, size_t length, void* buffer)
{
    if (!handle.file)
        return 0;
    if (!handle.IsEntry())
        return std::fread(buffer, 1, length, handle.file);
    // A position past the end leaves 0 bytes, not a negative count that would turn huge as size_t.
    // With size 100 and position 90, a request for 64 is cut to 10.
    const int64_t left = handle.position < handle.size ? handle.size - handle.position : 0;
    const size_t clamped = std::min(length, static_cast<size_t>(left));
    // Another handle may have moved the shared FILE since the last read, so the seek cannot be
    // skipped.
    if (clamped == 0 || fseeko(handle.file, handle.baseOffset + handle.position, SEEK_SET) != 0)
        return 0;
    const size_t read = std::fread(buffer, 1, clamped, handle.file);
    handle.position += static_cast<int64_t>(read);
    return read;
}

// Really opens the file and drops the handle at once, so with an archive present a miss is logged
// as in any read open.
bool FileExists(const std::string& path) { return OpenFileHandle(0, path) != nullptr; }

int64_t GetFileTime(const std::string& path) { return NPlatform::GetModificationTime(path); }

CFile::CFile(const std::string& path, int mode, bool honourLock) { Open(path, mode, honourLock); }

CFile::~CFile() { Close(); }

// Takes the handle over; a null one leaves the object closed and without a name.
bool CFile::Adopt(FileHandle handle, const std::string& path)
{
    m_handle = std::move(handle);
    m_name = m_handle ? ToBackslashes(path) : std::string();
    return IsOpen();
}

bool CFile::Open(const std::string& path, int mode, bool honourLock)
{
    if (path.empty())
        return false;
    if (mode < 0 || mode > 3)
        mode = 0;
    // Runs after the mode is corrected, so an unknown mode counts as a read. Refusing before Close
    // leaves a file that is already open untouched.
    if (g_syncLoadLock && mode == 0 && honourLock)
        return false;
    Close();
    return Adopt(OpenFileHandle(mode, path), path);
}

bool CFile::OpenOnDisk(const std::string& path, int mode)
{
    if (path.empty())
        return false;
    Close();
    return Adopt(OpenDiskFileHandle(mode, path), path);
}

void CFile::Close()
{
    m_handle.reset();
    m_name.clear();
}

int64_t CFile::GetSize()
{
    if (!m_handle)
        return 0;
    if (m_handle->IsEntry())
        return m_handle->size;
    FILE* file = m_handle->file;
    // Measuring moves the FILE to its end, so the old position is saved and put back.
    const off_t here = ftello(file);
    fseeko(file, 0, SEEK_END);
    const off_t size = ftello(file);
    fseeko(file, here, SEEK_SET);
    return size;
}

int CFile::Read(void* buffer, size_t elementSize, size_t count, size_t* bytesOut)
{
    if (bytesOut)
        *bytesOut = 0;
    if (!m_handle)
        return READ_ERROR;
    // Dividing keeps the test itself from overflowing. An elementSize of 0 skips it and requests 0
    // bytes, which returns READ_OK.
    if (elementSize != 0 && count > std::numeric_limits<size_t>::max() / elementSize)
        return READ_ERROR;
    const size_t request = elementSize * count;
    const size_t read = ReadFileHandle(*m_handle, request, buffer);
    if (bytesOut)
        *bytesOut = read;
    if (read == request)
        return READ_OK;
    // A short read with bytes still left in an entry, such as after a failed seek, is an error
    // rather than the end.
    return IsEof() ? READ_END : READ_ERROR;
}

int CFile::Write(const void* data, size_t elementSize, size_t count, size_t* bytesOut)
{
    if (bytesOut)
        *bytesOut = 0;
    // An archive entry is read-only: its FILE belongs to the archive.
    if (!m_handle || m_handle->IsEntry())
        return 1;
    const size_t written = std::fwrite(data, elementSize, count, m_handle->file);
    if (bytesOut)
        *bytesOut = written * elementSize;
    return written == count ? 0 : 1;
}

void CFile::Flush()
{
    if (m_handle && !m_handle->IsEntry())
        std::fflush(m_handle->file);
}

int64_t CFile::Tell()
{
    if (!m_handle)
        return 0;
    return m_handle->IsEntry() ? m_handle->position : static_cast<int64_t>(ftello(m_handle->file));
}

// Reads seek the shared FILE themselves, so an entry only keeps its position.
// A position before the entry's start is refused.
void CFile::SetEntryPosition(int64_t position)
{
    if (position >= 0)
        m_handle->position = position;
}

void CFile::Seek(int64_t position)
{
    if (!m_handle)
        return;
    if (m_handle->IsEntry())
        SetEntryPosition(position);
    else
        fseeko(m_handle->file, position, SEEK_SET);
}

void CFile::Skip(int64_t offset)
{
    if (!m_handle)
        return;
    if (!m_handle->IsEntry())
    {
        fseeko(m_handle->file, offset, SEEK_CUR);
        return;
    }
    int64_t position = 0;
    // An overflowing sum leaves the position unchanged, as does a negative one. A sum past the end
    // is kept, and reads there return 0 bytes.
    if (!__builtin_add_overflow(m_handle->position, offset, &position))
        SetEntryPosition(position);
}

void CFile::SeekFromEnd(int64_t offset)
{
    if (!m_handle)
        return;
    if (!m_handle->IsEntry())
    {
        fseeko(m_handle->file, offset, SEEK_END);
        return;
    }
    int64_t position = 0;
    if (!__builtin_add_overflow(m_handle->size, offset, &position))
        SetEntryPosition(position);
}

bool CFile::IsEof()
{
    if (!m_handle)
        return true;
    if (m_handle->IsEntry())
        return m_handle->position >= m_handle->size;
    // feof turns true only after a read has tried to pass the end, whereas an entry reports it as
    // soon as its position reaches its size.
    return std::feof(m_handle->file) != 0;
}
} // namespace NLibrary
