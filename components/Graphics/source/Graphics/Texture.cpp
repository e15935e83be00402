/*
 * Loads, creates, locks and saves 2D and cube textures held in device records. Image bytes are
 * decoded into a CTextureImage and copied level by level into a device texture; large 2D images
 * may drop their top mip levels first. New records enter through AdoptRecord, which replaces the
 * old one and takes size, format and level count from the device; the copy loops rely on that
 * count. Saving runs the other way, from locked levels through BuildDdsImage to a stream or file.
 */
#include "Graphics/Texture.h"

#include "Base/Debug.h"
#include "Base/File.h"
#include "Base/Stream.h"
#include "Graphics/TextureImage.h"
#include "Graphics/TextureManager.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <cstring>

using namespace NPlatform;

namespace NGraphicsEngine
{
namespace
{
// Missing is returned without a log line, whereas Failed has been logged by the time the caller
// sees it.
enum class EFileRead
{
    Missing,
    Failed,
    Read,
};

EFileRead ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    if (!NLibrary::FileExists(path))
        return EFileRead::Missing;
    NLibrary::CFile file;
    if (!file.Open(path, 0, true))
    {
        DebugPrintf("Texture read failed: %s\n", path.c_str());
        return EFileRead::Failed;
    }
    // A folder opens too, with a size no file has: refuse it before allocating.
    constexpr int64_t kMaxTextureFileBytes = int64_t(1) << 30;
    const int64_t size = file.GetSize();
    if (size > kMaxTextureFileBytes)
    {
        DebugPrintf("Texture read failed: %s is not a texture file\n", path.c_str());
        return EFileRead::Failed;
    }
    // An empty or negative size leaves the buffer empty, and the size test below then fails before
    // anything is read. A short read also counts as failure, so Read means the buffer holds the
    // whole file.
    bytes.assign(size > 0 ? size_t(size) : 0, 0);
    size_t got = 0;
    if (size <= 0 || file.Read(bytes.data(), 1, bytes.size(), &got) != NLibrary::READ_OK ||
        got != bytes.size())
    {
        DebugPrintf("Texture read failed: %s\n", path.c_str());
        return EFileRead::Failed;
    }
    return EFileRead::Read;
}

bool IsBlockCompressed(uint32_t format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

void CopyLevel(void* target, const uint8_t* source, uint32_t bytes, uint32_t format, uint32_t width,
               uint32_t height)
{
    // Takes the smaller of the source's byte count and the computed level size, so a short source
    // level is not read past its end. A null on either side, such as a failed lock, copies
    // nothing.
    if (target && source)
        std::memcpy(target, source, std::min(bytes, ImageLevelBytes(format, width, height)));
}

void AppendLe32(std::vector<uint8_t>& out, uint32_t value)
{
    // Lowest byte first on any machine: 0x01020304 is appended as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// The CPU copies of every level of a device texture, face by face.
std::vector<uint8_t> CopyDeviceLevels(STextureResource* record, uint32_t faces, uint32_t levels,
                                      std::vector<size_t>& offsets)
{
    std::vector<uint8_t> bytes;
    for (uint32_t face = 0; face < faces; ++face)
        for (uint32_t level = 0; level < levels; ++level)
        {
            SSurfaceDesc desc;
            record->Texture()->GetLevelDesc(level, desc);
            int32_t pitch = 0;
            const void* bits = LockCubeTextureLevel(record, int32_t(face), int32_t(level), pitch);
            // A failed lock gives an empty result with fewer offsets than levels, which is how
            // BuildDdsImage notices it.
            if (!bits)
                return {};
            const uint32_t size = ImageLevelBytes(desc.format, desc.width, desc.height);
            // Stored as an offset, not a pointer, because the vector may move its memory as later
            // levels are appended.
            offsets.push_back(bytes.size());
            bytes.insert(bytes.end(), static_cast<const uint8_t*>(bits),
                         static_cast<const uint8_t*>(bits) + size);
            UnlockCubeTextureLevel(record, int32_t(face), int32_t(level));
        }
    return bytes;
}

uint32_t ModelMipSkip()
{
    const CTextureManager* manager = CTextureManager::GetInstance();
    // Clamped before the cast, since a negative skip would become a huge unsigned one. Without a
    // manager no level is skipped.
    return manager ? uint32_t(std::max(0, manager->GetMipLevelSkip())) : 0u;
}

void ApplyGammaRule(const std::string& name, ITextureBase& texture)
{
    if (const CTextureManager* manager = CTextureManager::GetInstance())
        manager->ApplyGammaCorrection(name.c_str(), texture);
}
} // namespace

// Number of top mip levels to drop for an image of this size. If either side is 128 or less
// nothing is dropped, and if either is 512 or less the requested skip shrinks by one: 512x512 with
// skip 1 keeps its full size.
uint32_t ComputeMipSkip(uint32_t width, uint32_t height, uint32_t format, uint32_t skip)
{
    if (width <= 128 || height <= 128)
        return 0;
    if ((width <= 512 || height <= 512) && skip > 0)
        --skip;
    if (skip == 0)
        return 0;
    if (!IsBlockCompressed(format))
        return skip;
    uint32_t halvings = 0;
    // Block-compressed formats go one level further than asked, as long as both sides stay above 4
    // before each halving. A 1024x1024 DXT1 image with skip 2 gives 3 and loads at 128x128.
    for (uint32_t w = width, h = height; w > 4 && h > 4 && halvings < skip + 1; w /= 2, h /= 2)
        ++halvings;
    return halvings;
}

// ---------------------------------------------------------------- shared

CTextureBase::~CTextureBase() { ReleaseRecord(); }

void CTextureBase::ReleaseRecord()
{
    ReleaseGpuResourceAlt(m_record);
    m_record = nullptr;
}

// Takes ownership of the record even when it fails, so callers must not release it themselves. The
// old record goes first, which leaves the object without a texture after a failure.
bool CTextureBase::AdoptRecord(STextureResource* record)
{
    ReleaseRecord();
    STextureInfo info;
    if (!GetTextureInfo(record, info))
    {
        ReleaseGpuResourceAlt(record);
        return false;
    }
    m_record = record;
    m_width = info.width;
    m_height = info.height;
    m_format = info.format;
    // The device's count, which can differ from the one requested: in Direct3D 9 a request for 0
    // levels builds the full chain.
    m_levelCount = info.levels;
    return true;
}

void CTextureBase::Bind(SDeviceContext* context, int32_t stage) const
{
    // A texture without a record passes null on to the stage.
    if (context)
        SetTexture(context, stage, m_record);
}

uint32_t CTextureBase::GetWidth(uint32_t level) const
{
    SSurfaceDesc desc;
    // Asks the device about the given level instead of shifting m_width. Without a texture, or for
    // a level it does not have, the result is 0.
    if (!m_record || !m_record->Texture() || m_record->Texture()->GetLevelDesc(level, desc) != D3D_OK)
        return 0;
    return desc.width;
}

uint32_t CTextureBase::GetHeight(uint32_t level) const
{
    SSurfaceDesc desc;
    if (!m_record || !m_record->Texture() || m_record->Texture()->GetLevelDesc(level, desc) != D3D_OK)
        return 0;
    return desc.height;
}

bool CTextureBase::HasAlphaFormat() const
{
    switch (m_format)
    {
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
    case D3DFMT_A8:
    case D3DFMT_A8L8:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8B8G8R8:
        return true;
    default:
        return false;
    }
}

std::shared_ptr<IResource> ITextureBase::CreateResource(const std::string& name, const void* data,
                                                        uint32_t size)
{
    // Creation goes through the texture manager, so without one there is no resource.
    CTextureManager* manager = CTextureManager::GetInstance();
    if (!manager)
        return nullptr;
    return manager->GetTextureFromMemory(data, name, size);
}

void DeclareTextureResources() { DeclareResourceClass("ITextureBase", &MakeResourceCreator<ITextureBase>); }

// ---------------------------------------------------------------- 2D

bool CTexture::CreateFromImage(const CTextureImage& image, uint32_t skip, uint32_t levels)
{
    const SImageInfo& info = image.GetInfo();
    // A 1024x512 image with skip 2 is created at 256x128. The floor of 1 keeps a narrow side from
    // shifting down to 0.
    const uint32_t width = std::max(1u, info.width >> skip), height = std::max(1u, info.height >> skip);
    STextureResource* record = CreateTexture(int32_t(width), int32_t(height), info.format, 0, D3DPOOL_MANAGED,
                                             int32_t(levels), nullptr);
    if (!AdoptRecord(record))
        return false;
    // Device level n is filled from image level skip + n, so device level 0 gets the first level
    // that was not dropped.
    for (uint32_t level = 0; level < m_levelCount; ++level)
    {
        int32_t pitch = 0;
        void* bits = LockTextureLevel(m_record, int32_t(level), pitch);
        CopyLevel(bits, image.GetLevel(0, skip + level), image.GetLevelBytes(skip + level), info.format,
                  std::max(1u, width >> level), std::max(1u, height >> level));
        if (bits)
            UnlockTextureLevel(m_record, int32_t(level));
    }
    return true;
}

bool CTexture::Load(const std::string& path, uint32_t mipLevels, uint32_t mipSkip)
{
    std::vector<uint8_t> file;
    if (ReadWholeFile(path, file) != EFileRead::Read)
        return false;
    // With no explicit skip, LoadFromMemory takes over and uses the texture manager's skip. Below
    // this point the caller's mipSkip is used instead.
    if (mipSkip == 0)
        return LoadFromMemory(path, file.data(), uint32_t(file.size()));
    CTextureImage image;
    std::string error;
    if (!image.Decode(file.data(), file.size(), mipLevels, error))
    {
        DebugPrintf("Texture creation from memory failed: %s\n", path.c_str());
        DebugPrintf("Texture '%s': %s\n", path.c_str(), error.c_str());
        return false;
    }
    ApplyGammaRule(path, *this);
    const SImageInfo& info = image.GetInfo();
    uint32_t skip = 0;
    // The skip counts only if both sides exceed 128 and the file holds more levels than it would
    // drop. A 512x512 image with 10 levels and mipSkip 2 drops 1 level and is created at 256x256
    // with 9.
    if (info.width > 128 && info.height > 128 && info.levels > mipSkip)
    {
        skip = mipSkip;
        if ((info.width <= 512 || info.height <= 512) && skip > 0)
            --skip;
    }
    return CreateFromImage(image, skip, info.levels - skip);
}

bool CTexture::LoadFromMemory(const std::string& name, const void* data, uint32_t size)
{
    CTextureImage image;
    std::string error;
    if (!image.Decode(data, size, 0, error))
    {
        DebugPrintf("Texture '%s': %s\n", name.c_str(), error.c_str());
        return false;
    }
    const SImageInfo& info = image.GetInfo();
    uint32_t skip = ModelMipSkip();
    // The skip survives only if more than three levels would remain. With 5 levels a skip of 1 is
    // kept, but a skip of 2 gives 5 >= 5 and becomes 0.
    if (skip + 3 >= info.levels)
        skip = 0;
    skip = ComputeMipSkip(info.width, info.height, info.format, skip);
    // A block-compressed halving may run past the chain the file holds.
    skip = std::min(skip, info.levels - 1);
    if (!name.empty())
        ApplyGammaRule(name, *this);
    return CreateFromImage(image, skip, info.levels - skip);
}

bool CTexture::LoadFromStream(NLibrary::CStream& stream, const std::string& name)
{
    uint32_t size = 0;
    // The stream holds a four-byte length and then the image. An incomplete length, or one above
    // the signed 32-bit maximum, is refused before any image bytes are read.
    if (NLibrary::ReadInt32(stream, size) != 4 || size > 0x7fffffffu)
        return false;
    // In chunks, so that a count larger than the stream allocates no more
    // than what is there.
    constexpr size_t kChunk = 65536;
    std::vector<uint8_t> image;
    for (size_t left = size; left > 0;)
    {
        // A length of 150000 is read as 65536, 65536 and 18928. The buffer grows by one step at a
        // time, and a short step ends the load.
        const size_t step = std::min(left, kChunk);
        const size_t at = image.size();
        image.resize(at + step);
        size_t got = 0;
        stream.Read(image.data() + at, 1, step, &got);
        if (got != step)
        {
            DebugPrintf("Texture read failed: %s\n", name.c_str());
            return false;
        }
        left -= step;
    }
    return LoadFromMemory(name, image.data(), size);
}

bool CTexture::Create(uint32_t width, uint32_t height, uint32_t format, uint32_t usage, uint32_t pool,
                      uint32_t levels, int32_t gammaCorrected, const void* initialData)
{
    // Set before the texture is made, so it holds even if creation fails.
    m_gammaCorrected = gammaCorrected;
    return AdoptRecord(
        CreateTexture(int32_t(width), int32_t(height), format, usage, pool, int32_t(levels), initialData));
}

uint32_t CTexture::GetMemorySize() const
{
    return TextureLevelSize(m_width, m_height, m_format, m_levelCount);
}

void* CTexture::Lock(uint32_t level, int32_t& pitch)
{
    // Returns null without a record. Call Unlock for the same level only after a lock that gave a
    // pointer, because Unlock hands the record on without checking it.
    return m_record ? LockTextureLevel(m_record, int32_t(level), pitch) : nullptr;
}

void CTexture::Unlock(uint32_t level) { UnlockTextureLevel(m_record, int32_t(level)); }

// The stored name serves as the file path, so a texture without a name cannot reload. The old
// record is released first, and a failed load therefore leaves the object empty.
bool CTexture::Reload()
{
    if (m_name.empty())
        return false;
    const uint32_t levels = m_levelCount;
    ReleaseRecord();
    return Load(m_name, levels, 0);
}

std::vector<uint8_t> CTexture::BuildDdsImage() const
{
    if (!m_record || !m_record->Texture())
        return {};
    std::vector<size_t> offsets;
    const std::vector<uint8_t> bytes = CopyDeviceLevels(m_record, 1, m_levelCount, offsets);
    if (offsets.size() != m_levelCount)
        return {};
    // These pointers into bytes stay valid because the vector does not change again before
    // WriteDds has used them.
    std::vector<const uint8_t*> levels;
    for (size_t offset : offsets)
        levels.push_back(bytes.data() + offset);
    return WriteDds({m_width, m_height, m_levelCount, m_format, false}, levels);
}

bool CTexture::WriteToStream(NLibrary::CStream& stream) const
{
    const std::vector<uint8_t> image = BuildDdsImage();
    if (image.empty())
        return false;
    std::vector<uint8_t> out;
    // The length goes in front of the image, as LoadFromStream expects. Both go out in a single
    // write, and a partial write counts as failure.
    AppendLe32(out, uint32_t(image.size()));
    out.insert(out.end(), image.begin(), image.end());
    size_t written = 0;
    return stream.Write(out.data(), 1, out.size(), &written) == 0 && written == out.size();
}

bool CTexture::SaveToFile(const std::string& path) const
{
    const std::vector<uint8_t> image = BuildDdsImage();
    NLibrary::CFile file;
    // The image is tested before the file is opened, so a texture that cannot be copied leaves the
    // file at path untouched. Unlike the stream form, the file has no length prefix.
    if (image.empty() || !file.Open(path, 1, false))
        return false;
    size_t written = 0;
    return file.Write(image.data(), 1, image.size(), &written) == 0 && written == image.size();
}

bool CTexture::ReportMemory(std::vector<SMemoryRecord>& list, uint32_t flags) const
{
    if (m_name.empty())
        return false;
    // The record is added only when this flag bit is set, yet any named texture returns true.
    if (flags & 2)
        list.push_back({m_name, 1, 2, GetMemorySize(), GetMemorySize()});
    return true;
}

// ---------------------------------------------------------------- cube

bool CCubeTexture::Load(const std::string& path)
{
    std::vector<uint8_t> file;
    if (ReadWholeFile(path, file) != EFileRead::Read)
        return false;
    CTextureImage image;
    std::string error;
    // A file that decodes but is not a cube map is refused too. Its error text is empty, so the
    // log falls back to a fixed message.
    if (!image.Decode(file.data(), file.size(), 0, error) || !image.GetInfo().cube)
    {
        DebugPrintf("Cube texture '%s': %s\n", path.c_str(),
                    error.empty() ? "not a cube map" : error.c_str());
        return false;
    }
    const SImageInfo& info = image.GetInfo();
    if (!AdoptRecord(CreateCubeTexture(int32_t(info.width), info.format, int32_t(info.levels))))
        return false;
    for (uint32_t face = 0; face < 6; ++face)
        for (uint32_t level = 0; level < m_levelCount; ++level)
        {
            int32_t pitch = 0;
            void* bits = LockFace(face, level, pitch);
            // Cube faces are square, so the width alone gives both sides of a level, down to 1.
            const uint32_t edge = std::max(1u, info.width >> level);
            CopyLevel(bits, image.GetLevel(face, level), image.GetLevelBytes(level), info.format, edge, edge);
            if (bits)
                UnlockFace(face, level);
        }
    return true;
}

bool CCubeTexture::Create(uint32_t edge, uint32_t format, uint32_t levels)
{
    return AdoptRecord(CreateCubeTexture(int32_t(edge), format, int32_t(levels)));
}

uint32_t CCubeTexture::GetMemorySize() const
{
    // TextureLevelSize gets the size of one face, hence the factor for the six faces.
    return 6 * TextureLevelSize(m_width, m_height, m_format, m_levelCount);
}

void* CCubeTexture::LockFace(uint32_t face, uint32_t level, int32_t& pitch)
{
    return m_record ? LockCubeTextureLevel(m_record, int32_t(face), int32_t(level), pitch) : nullptr;
}

void CCubeTexture::UnlockFace(uint32_t face, uint32_t level)
{
    UnlockCubeTextureLevel(m_record, int32_t(face), int32_t(level));
}

// The plain lock works on face 0; the other faces need LockFace. Pair each form with its own
// unlock, so that the same face is released.
void* CCubeTexture::Lock(uint32_t level, int32_t& pitch) { return LockFace(0, level, pitch); }
void CCubeTexture::Unlock(uint32_t level) { UnlockFace(0, level); }

bool CCubeTexture::Reload()
{
    if (m_name.empty())
        return false;
    // The old cube is gone before the file is read, so a failed load leaves no texture behind.
    ReleaseRecord();
    return Load(m_name);
}
} // namespace NGraphicsEngine
