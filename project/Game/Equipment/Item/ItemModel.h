#pragma once
#include "Base/Matrix.h"
#include "Game/Equipment/Item/MetaAttach.h"
#include "Game/World/GameObject.h"

#include <cstdint>
#include <memory>
#include <string>

// What an item needs of its model instance until the model-instance manager
// hands out real ones: the instance and model-data flag words (bit 0 shows
// the model), the instance's world matrix and the attach metadata whose two
// matrices the render object reads.
class CItemModelInstance : public IModelInstanceHolder
{
public:
    static constexpr uint32_t kFlagVisible = 1u;
    // Keeps the instance out of a hit's decal targets.
    static constexpr uint32_t kFlagNoHitDecals = 1u << 5;

    explicit CItemModelInstance(std::string modelName) : m_modelName(std::move(modelName)) {}

    bool GetModelBoundingBox(CAABB& box) const override
    {
        (void)box;
        return false;
    }

    const std::string& GetModelName() const { return m_modelName; }
    uint32_t& InstanceFlags() { return m_instanceFlags; }
    uint32_t& ModelDataFlags() { return m_modelDataFlags; }
    uint32_t GetInstanceFlags() const { return m_instanceFlags; }
    uint32_t GetModelDataFlags() const { return m_modelDataFlags; }

    // alpha x 255.
    uint8_t GetFade() const { return m_fade; }
    void SetFade(uint8_t fade) { m_fade = fade; }

    const CMatrix4f& GetTransform() const { return m_transform; }
    void SetTransform(const CMatrix4f& transform) { m_transform = transform; }

    // Set once at creation, as every item model carries one.
    void SetMetaData(std::unique_ptr<CMetaAttach> meta);
    CMetaAttach* GetMetaData() const { return m_meta.get(); }

private:
    std::string m_modelName;
    uint32_t m_instanceFlags = 0;
    uint32_t m_modelDataFlags = 0;
    uint8_t m_fade = 255;
    CMatrix4f m_transform;
    std::unique_ptr<CMetaAttach> m_meta;
};

inline void CItemModelInstance::SetMetaData(std::unique_ptr<CMetaAttach> meta)
{
    m_meta = std::move(meta);
    if (m_meta)
        m_meta->AddRef();
}
