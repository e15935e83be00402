#pragma once
#include "GameSystem/Resources/InstanceCollection.h"
#include "GameSystem/Resources/ResourceFactory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NLibrary
{
class CStream;
}

namespace NGraphicsEngine
{
struct STextureResource;
struct SDeviceContext;
class CTextureImage;

// One line of a memory report.
struct SMemoryRecord
{
    std::string name;
    int32_t kind = 1;
    int32_t group = 2;
    uint32_t bytes = 0;
    uint32_t peakBytes = 0;
};

// A texture the engine holds: every live one is on the collection's list, and
// the device texture sits in a record that survives device resets.
class ITextureBase : public CCollection<ITextureBase>, public IResource
{
public:
    ~ITextureBase() override = default;

    // Binds nothing (null) when there is no device texture.
    virtual void Bind(SDeviceContext* context, int32_t stage) const = 0;
    virtual uint32_t GetLevelCount() const = 0;
    virtual uint32_t GetWidth(uint32_t level = 0) const = 0;
    virtual uint32_t GetHeight(uint32_t level = 0) const = 0;
    virtual STextureResource* GetGpuResource() const = 0;
    virtual void* GetUserData() const { return nullptr; }
    virtual uint32_t GetMemorySize() const = 0;
    // Null without a device texture.
    virtual void* Lock(uint32_t level, int32_t& pitch) = 0;
    virtual void Unlock(uint32_t level) = 0;
    // Called around a rebuild of the device's resources; nothing to do for
    // managed textures.
    virtual void OnDeviceLost() {}
    virtual void OnDeviceReset() {}
    virtual bool Reload() = 0;
    virtual bool HasAlphaFormat() const = 0;
    virtual std::string GetName() const = 0;
    virtual void SetName(const std::string& name) = 0;
    // The texture as a DDS file image, after its uint32 length.
    virtual bool WriteToStream(NLibrary::CStream& stream) const = 0;
    virtual bool SaveToFile(const std::string& path) const = 0;
    virtual bool ReportMemory(std::vector<SMemoryRecord>& list, uint32_t flags) const = 0;
    virtual int32_t IsGammaCorrected() const = 0;
    virtual void SetGammaCorrected(int32_t gammaCorrected) = 0;

    // The resource creator's entry: a streamed texture file through the
    // texture manager. Empty without a manager.
    static std::shared_ptr<IResource> CreateResource(const std::string& name, const void* data,
                                                     uint32_t size);
};

// The fields and operations both texture kinds share.
class CTextureBase : public ITextureBase
{
public:
    CTextureBase() = default;
    CTextureBase(const CTextureBase&) = delete;
    CTextureBase& operator=(const CTextureBase&) = delete;
    ~CTextureBase() override;

    void Bind(SDeviceContext* context, int32_t stage) const override;
    uint32_t GetLevelCount() const override { return m_levelCount; }
    uint32_t GetWidth(uint32_t level = 0) const override;
    uint32_t GetHeight(uint32_t level = 0) const override;
    STextureResource* GetGpuResource() const override { return m_record; }
    bool HasAlphaFormat() const override;
    void SetName(const std::string& name) override { m_name = name; }
    int32_t IsGammaCorrected() const override { return m_gammaCorrected; }
    void SetGammaCorrected(int32_t gammaCorrected) override { m_gammaCorrected = gammaCorrected; }
    uint32_t GetFormat() const { return m_format; }

protected:
    void ReleaseRecord();
    // Takes the record and fills size, format and levels from it; false
    // (and the record released) when the device made no texture.
    bool AdoptRecord(STextureResource* record);

    std::string m_name;
    STextureResource* m_record = nullptr;
    uint16_t m_width = 0;
    uint16_t m_height = 0;
    uint32_t m_format = 0;
    uint8_t m_levelCount = 0;
    int32_t m_gammaCorrected = 0;
};

class CTexture final : public CTextureBase
{
public:
    // mipLevels 0: as many as the file holds. A mipSkip above 0 drops that
    // many top levels of a large image; 0 leaves it to the model mip skip.
    bool Load(const std::string& path, uint32_t mipLevels, uint32_t mipSkip);
    bool LoadFromMemory(const std::string& name, const void* image, uint32_t size);
    // A uint32 byte count and that many bytes of a file image.
    bool LoadFromStream(NLibrary::CStream& stream, const std::string& name);
    // False when the device made no texture.
    bool Create(uint32_t width, uint32_t height, uint32_t format, uint32_t usage, uint32_t pool,
                uint32_t levels, int32_t gammaCorrected, const void* initialData);

    uint32_t GetMemorySize() const override;
    void* Lock(uint32_t level, int32_t& pitch) override;
    void Unlock(uint32_t level) override;
    bool Reload() override;
    std::string GetName() const override { return m_name; }
    bool WriteToStream(NLibrary::CStream& stream) const override;
    bool SaveToFile(const std::string& path) const override;
    bool ReportMemory(std::vector<SMemoryRecord>& list, uint32_t flags) const override;

    // The DDS file image of the device texture; empty without one.
    std::vector<uint8_t> BuildDdsImage() const;

private:
    // Level skip + i of the image into level i of a new managed texture.
    bool CreateFromImage(const CTextureImage& image, uint32_t skip, uint32_t levels);
};

class CCubeTexture final : public CTextureBase
{
public:
    bool Load(const std::string& path);
    bool Create(uint32_t edge, uint32_t format, uint32_t levels);

    uint32_t GetMemorySize() const override;
    // Face 0 (positive X).
    void* Lock(uint32_t level, int32_t& pitch) override;
    void Unlock(uint32_t level) override;
    bool Reload() override;
    std::string GetName() const override { return "cubetexture"; }
    // Cube maps are not written.
    bool WriteToStream(NLibrary::CStream&) const override { return false; }
    bool SaveToFile(const std::string&) const override { return false; }
    bool ReportMemory(std::vector<SMemoryRecord>&, uint32_t) const override { return false; }

    // The name the manager gave it (GetName answers the kind).
    const std::string& GetGivenName() const { return m_name; }
    void* LockFace(uint32_t face, uint32_t level, int32_t& pitch);
    void UnlockFace(uint32_t face, uint32_t level);
};

// The mip levels a load drops from an image of that size and format for a
// requested skip: none up to 128 in either edge, one less up to 512; a
// block-compressed image halves while both edges exceed 4, at most skip + 1
// times.
uint32_t ComputeMipSkip(uint32_t width, uint32_t height, uint32_t format, uint32_t skip);

// Declares the texture resource creator to the resource factory.
void DeclareTextureResources();
} // namespace NGraphicsEngine
