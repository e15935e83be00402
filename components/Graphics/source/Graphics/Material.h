#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace NLibrary
{
class CStream;
}

namespace NGraphicsEngine
{
class ITextureBase;
struct SDeviceContext;

class IMaterial
{
public:
    static constexpr int kSlotCount = 8;

    virtual ~IMaterial() = default;
    // An empty slot changes nothing: the stage keeps what it had.
    virtual void BindTexture(SDeviceContext* context, int slot, uint8_t stage) const = 0;
    virtual void SetTexture(int slot, const std::shared_ptr<ITextureBase>& texture) = 0;
    virtual const std::shared_ptr<ITextureBase>& GetTexture(int slot) const = 0;
    // "texture" for an empty slot.
    virtual std::string GetTextureName(int slot) const = 0;
    // Empty slots of the other material empty this one's.
    virtual void CopyFrom(const IMaterial& other) = 0;
    virtual bool IsCompatible(const void*, const void*) const { return true; }
};

// The up to eight textures a render block draws with.
class CMaterial : public IMaterial
{
public:
    CMaterial() = default;
    CMaterial(const CMaterial& other) { CopyFrom(other); }
    CMaterial& operator=(const CMaterial& other)
    {
        CopyFrom(other);
        return *this;
    }
    ~CMaterial() override;

    void BindTexture(SDeviceContext* context, int slot, uint8_t stage) const override;
    void SetTexture(int slot, const std::shared_ptr<ITextureBase>& texture) override;
    const std::shared_ptr<ITextureBase>& GetTexture(int slot) const override;
    std::string GetTextureName(int slot) const override;
    void CopyFrom(const IMaterial& other) override;

    // Eight length-prefixed texture names; each non-empty one replaces its
    // slot with the texture manager's answer, an empty one keeps the slot.
    bool Read(NLibrary::CStream& stream);
    bool Write(NLibrary::CStream&) const { return false; }

private:
    std::shared_ptr<ITextureBase> m_textures[kSlotCount];
};
} // namespace NGraphicsEngine
