#include "Game/Effects/DecalManager.h"

#include "Base/PropertyContainer.h"
#include "Graphics/CameraManager.h"

namespace
{
constexpr float kFreeLifetime = -10.0f;
constexpr float kMaxCameraDistanceSq = 16384.0f;
constexpr float kLowestHeight = 200.0f;

int32_t g_nextDecalSerial = 0;

void ReadFloats(const CPropertyContainer& node, const char* name, float* out, int count)
{
    CVector4f v;
    if (!node.GetVec4(CPropertyContainer::MakeKey(name), v))
        return;
    const float values[4] = {v.x, v.y, v.z, v.w};
    for (int i = 0; i < count; ++i)
        out[i] = values[i];
}
} // namespace

bool ReadDecalDescription(const CPropertyContainer& node, SDecalDescription& out)
{
    node.GetString(CPropertyContainer::MakeKey("texture0"), out.texture0);
    node.GetString(CPropertyContainer::MakeKey("texture1"), out.texture1);
    node.GetString(CPropertyContainer::MakeKey("texture2"), out.texture2);
    ReadFloats(node, "size", out.size, 4);
    CVector2f uv;
    if (node.GetVec2(CPropertyContainer::MakeKey("uv_coord_min"), uv))
    {
        out.uvMin[0] = uv.x;
        out.uvMin[1] = uv.y;
    }
    if (node.GetVec2(CPropertyContainer::MakeKey("uv_coord_max"), uv))
    {
        out.uvMax[0] = uv.x;
        out.uvMax[1] = uv.y;
    }
    node.GetFloat(CPropertyContainer::MakeKey("lifetime"), out.lifetime);
    node.GetInt(CPropertyContainer::MakeKey("prio"), out.priority);
    node.GetBool(CPropertyContainer::MakeKey("random_rotation"), out.randomRotation);
    if (node.GetBool(CPropertyContainer::MakeKey("outline_enabled"), out.outlineEnabled))
        node.GetString(CPropertyContainer::MakeKey("outline_texture"), out.outlineTexture);
    CVector4f color;
    if (node.GetVec4(CPropertyContainer::MakeKey("outline_color"), color))
    {
        const float c[4] = {color.x, color.y, color.z, color.w};
        for (int i = 0; i < 4; ++i)
        {
            const float v = c[i] < 0.0f ? 0.0f : (c[i] > 1.0f ? 1.0f : c[i]);
            out.outlineColor[i] = static_cast<uint8_t>(v * 255.0f + 0.5f);
        }
    }
    return true;
}

CDecalManager::CDecalManager()
{
    for (SDecalRecord& record : m_records)
        ResetRecord(record);
}

CDecalManager::~CDecalManager() = default;

void CDecalManager::Init()
{
    for (SDecalRecord& record : m_records)
        ResetRecord(record);
}

void CDecalManager::SetEnabled(bool enabled)
{
    if (m_enabled && !enabled)
        Init();
    m_enabled = enabled;
}

void CDecalManager::Update(float frameTime)
{
    if (!m_enabled)
        return;
    for (SDecalRecord& record : m_records)
    {
        if (record.kind == DECAL_FREE)
            continue;
        if (!record.permanent)
            record.remainingLifetime -= frameTime;
        if (record.remainingLifetime <= 0.0f)
            ResetRecord(record);
    }
}

SDecalRecord* CDecalManager::AddDecal(const SDecalDescription& description, const CVector3f& position,
                                      const CVector3f& facing, const CVector3f& direction, int32_t group)
{
    if (!m_enabled || position.y < kLowestHeight)
        return nullptr;
    if (const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance())
    {
        const CVector3f d = position - cameras->GetActiveCamera().world.GetTranslation();
        if (d.x * d.x + d.y * d.y + d.z * d.z > kMaxCameraDistanceSq)
            return nullptr;
    }
    SDecalRecord* record = ChooseRecord(group);
    if (!record)
        return nullptr;
    record->position = position;
    record->facing = facing;
    record->direction = direction;
    for (int i = 0; i < 4; ++i)
        record->size[i] = description.size[i];
    record->description = &description;
    for (int i = 0; i < 4; ++i)
        record->color[i] = description.outlineColor[i];
    record->flags = description.outlineEnabled ? 1 : 0;
    record->kind = DECAL_WORLD;
    record->remainingLifetime = description.lifetime;
    record->serial = g_nextDecalSerial++;
    return record;
}

SDecalRecord* CDecalManager::ChooseRecord(int32_t group)
{
    const int first = group == 0 ? 0 : kGroupSplit;
    const int end = group == 0 ? kGroupSplit : kRecordCount;
    SDecalRecord* best = nullptr;
    for (int i = first; i < end; ++i)
    {
        SDecalRecord& record = m_records[static_cast<size_t>(i)];
        if (!best || record.remainingLifetime < best->remainingLifetime)
            best = &record;
    }
    if (best)
        ResetRecord(*best);
    return best;
}

void CDecalManager::ResetRecord(SDecalRecord& record)
{
    record = SDecalRecord();
    record.kind = DECAL_FREE;
    record.remainingLifetime = kFreeLifetime;
}

uintptr_t CDecalManager::GenerateDecalsTask(uintptr_t argument)
{
    (void)argument;
    return 0;
}

uintptr_t CDecalManager::GenerateSkinnedDecalsTask(uintptr_t argument)
{
    (void)argument;
    return 0;
}
