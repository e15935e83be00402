#pragma once
#include "Base/AppSystem.h"
#include "System/Landscape/StreamPatch.h"

#include <array>
#include <cstdint>

class CVector3f;

// 64 x 64 game-zone bytes of one resident patch, 8 m cells, x fastest. A byte
// packs the game zone id in bits 2..5 and the snow blend step in bits 6..7.
class CGameZoneMapStreamPatch final : public CStreamPatchBase
{
public:
    CGameZoneMapStreamPatch() { zone.fill(0); }
    bool Read(NLibrary::CStream& stream) override;

    std::array<uint8_t, 64 * 64> zone;
};

class CGameZoneMap final : public CSingle<CGameZoneMap>, public CStreamPatchHandler<CGameZoneMapStreamPatch>
{
public:
    explicit CGameZoneMap(CStreamPatchManagerBase* manager);

    // The byte of the 8 m cell under the position (clamped into the world),
    // from whichever patch its ring slot holds.
    uint8_t GetGameZoneByte(const CVector3f& position) const;
};

// 0 without a game-zone map.
uint8_t GetGameZoneByte(const CVector3f& position);
