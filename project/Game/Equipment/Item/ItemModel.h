#pragma once
#include "Base/Matrix.h"
#include "Game/World/GameObject.h"

#include <cstdint>
#include <memory>
#include <string>

struct SGameModelInstance;
namespace NModelSystem
{
class CMetaAttach;
class CModelInstance;
} // namespace NModelSystem

// An item's model: the model-instance manager's record of the named model,
// carrying the attach metadata whose two matrices the draw uses in place of
// the instance's world. Without a manager (tools, tests) the model keeps its
// flags and metadata itself and draws nothing.
class CItemModelInstance : public IModelInstanceHolder
{
public:
    // Bit 0 of both flag words shows the model.
    static constexpr uint32_t kFlagVisible = 1u;
    // Record flag bits that keep the instance out of a hit's decal targets:
    // the record's "no decals" bit, and the first-person bit of the player's
    // own items.
    static constexpr uint32_t kFlagNoDecals = 1u << 6;
    static constexpr uint32_t kFlagNoHitDecals = 1u << 5;

    // A hidden model at the matrix; null for an empty name.
    static std::unique_ptr<CItemModelInstance> Create(const std::string& modelName, const CMatrix4f& matrix);
    ~CItemModelInstance() override;
    CItemModelInstance(const CItemModelInstance&) = delete;
    CItemModelInstance& operator=(const CItemModelInstance&) = delete;

    bool GetModelBoundingBox(CAABB& box) const override;

    const std::string& GetModelName() const { return m_modelName; }
    // Null without a manager, or once the manager has gone.
    SGameModelInstance* GetRecord() const;
    SGameModelInstance* GetModelRecord() const override { return GetRecord(); }
    NModelSystem::CModelInstance* GetInstance() const;
    NModelSystem::CMetaAttach* GetMetaData() const { return m_meta; }

    // The record's flag byte and the model instance's flag word.
    uint32_t GetInstanceFlags() const;
    uint32_t GetModelDataFlags() const;
    void SetInstanceFlags(uint32_t bits, bool on);
    bool IsVisible() const { return (GetInstanceFlags() & kFlagVisible) != 0; }
    void SetVisible(bool show);

    // alpha x 255.
    uint8_t GetFade() const;
    void SetFade(uint8_t fade);

    const CMatrix4f& GetTransform() const { return m_transform; }
    // The previous frame's matrix is kept, so the draw sees the motion.
    void SetTransform(const CMatrix4f& transform);
    // Both frames at once.
    void Teleport(const CMatrix4f& transform);
    // The attach matrix of the frame being built: the matrix with its
    // translation relative to the camera.
    void WriteRenderMatrix(const CMatrix4f& matrix, const CVector3f& renderPosition);
    // Both parities, for a model placed once per update.
    void WriteRenderMatrices(const CMatrix4f& matrix, const CVector3f& renderPosition);
    // Draws with the source's skinning palettes, so it follows its skeleton.
    void ShareSkinning(const CItemModelInstance& source);

private:
    CItemModelInstance(std::string modelName, SGameModelInstance* record);

    std::string m_modelName;
    SGameModelInstance* m_record = nullptr;
    // Owned by the instance when there is a record, else by this model.
    NModelSystem::CMetaAttach* m_meta = nullptr;
    std::unique_ptr<NModelSystem::CMetaAttach> m_ownMeta;
    uint32_t m_flags = 0;
    uint32_t m_modelFlags = 0;
    uint8_t m_fade = 255;
    CMatrix4f m_transform;
};
