#pragma once
#include "Base/PropertyContainerFwd.h"
#include "Base/Vector.h"

#include <array>
#include <cstdint>
#include <string>

// What a decal looks like: its textures, extent and life.
struct SDecalDescription
{
    std::string texture0;
    std::string texture1;
    std::string texture2;
    std::string outlineTexture;
    // Extent of the decal; callers may scale these per placement.
    float size[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float uvMin[2] = {0.0f, 0.0f};
    float uvMax[2] = {1.0f, 1.0f};
    float lifetime = 0.0f;
    int32_t priority = 0;
    bool randomRotation = true;
    bool outlineEnabled = false;
    uint8_t outlineColor[4] = {255, 255, 255, 255};
};

// Reads the keys of a decal description; missing keys keep their defaults.
bool ReadDecalDescription(const CPropertyContainer& node, SDecalDescription& out);

enum EDecalKind : int32_t
{
    DECAL_WORLD = 0,
    DECAL_DEFORMABLE = 1,
    DECAL_SKINNED = 2,
    DECAL_FREE = 3,
};

// One placed decal. A record is reused by other placements once its life
// ends, so holders keep its serial and compare it before touching it.
struct SDecalRecord
{
    CVector3f position;
    CVector3f facing;
    CVector3f direction;
    float size[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const SDecalDescription* description = nullptr;
    uint8_t color[4] = {255, 255, 255, 255};
    // Bit 1: outline.
    uint8_t flags = 0;
    int32_t kind = DECAL_FREE;
    float remainingLifetime = -10.0f;
    bool permanent = false;
    int32_t serial = -1;
    // The outline a clue asks for while the player is near it.
    bool highlighted = false;
    float highlightMode = 0.0f;
    uint8_t highlightColor[4] = {0, 0, 0, 0};
};

// Keeps the world's decals: bullet holes, impact marks and clue marks.
class CDecalManager
{
public:
    static constexpr int kRecordCount = 256;
    // Records below this index form group 0, the rest group 1.
    static constexpr int kGroupSplit = 80;

    CDecalManager();
    virtual ~CDecalManager();

    void Init();
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_enabled; }
    void Update(float frameTime);

    // A world decal, or null when refused (disabled, too far from the
    // camera, below the terrain floor or no record to reuse in the group).
    SDecalRecord* AddDecal(const SDecalDescription& description, const CVector3f& position,
                           const CVector3f& facing, const CVector3f& direction, int32_t group);

    const SDecalRecord& GetRecord(int index) const { return m_records[static_cast<size_t>(index)]; }

    // The bodies of the job types "GenerateDecalsTask" and
    // "GenerateSkinnedDecalsTask"; decal geometry is not generated yet.
    static uintptr_t GenerateDecalsTask(uintptr_t argument);
    static uintptr_t GenerateSkinnedDecalsTask(uintptr_t argument);

private:
    SDecalRecord* ChooseRecord(int32_t group);
    void ResetRecord(SDecalRecord& record);

    std::array<SDecalRecord, kRecordCount> m_records;
    float m_fadeTime = 1.0f;
    bool m_enabled = false;
};
