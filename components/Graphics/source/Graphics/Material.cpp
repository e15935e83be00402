/*
 * Holds a material's textures in numbered slots, fills them by name from a stream through the
 * texture manager, and binds them to sampler stages for drawing. Slots share ownership of their
 * textures, and a slot number out of range is ignored or answered as if empty.
 */
#include "Graphics/Material.h"

#include "Base/Stream.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureManager.h"

namespace NGraphicsEngine
{
namespace
{
// GetTexture returns a reference, so a bad slot needs a null pointer that outlives the call.
const std::shared_ptr<ITextureBase> kNoTexture;

bool ValidSlot(int slot) { return slot >= 0 && slot < IMaterial::kSlotCount; }
} // namespace

CMaterial::~CMaterial()
{
    for (int slot = kSlotCount - 1; slot >= 0; --slot)
        m_textures[slot].reset();
}

void CMaterial::BindTexture(SDeviceContext* context, int slot, uint8_t stage) const
{
    if (ValidSlot(slot) && m_textures[slot])
        m_textures[slot]->Bind(context, stage);
}

void CMaterial::SetTexture(int slot, const std::shared_ptr<ITextureBase>& texture)
{
    if (ValidSlot(slot))
        m_textures[slot] = texture;
}

const std::shared_ptr<ITextureBase>& CMaterial::GetTexture(int slot) const
{
    return ValidSlot(slot) ? m_textures[slot] : kNoTexture;
}

std::string CMaterial::GetTextureName(int slot) const
{
    if (!ValidSlot(slot) || !m_textures[slot])
        return "texture";
    return m_textures[slot]->GetName();
}

void CMaterial::CopyFrom(const IMaterial& other)
{
    for (int slot = 0; slot < kSlotCount; ++slot)
        SetTexture(slot, other.GetTexture(slot));
}

bool CMaterial::Read(NLibrary::CStream& stream)
{
    CTextureManager* manager = CTextureManager::GetInstance();
    for (int slot = 0; slot < kSlotCount; ++slot)
    {
        // The name is read even without a manager, so the stream still moves past all eight.
        std::string name;
        NLibrary::ReadString(stream, name);
        if (!name.empty() && manager)
            SetTexture(slot, manager->GetTexture(name, 0, 0));
    }
    return true;
}
} // namespace NGraphicsEngine
