#pragma once
#include "Base/Vector.h"
#include "GameSystem/Resources/EntityLoader.h"

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class IAITerrain;

// One point of an animal's path.
struct SAIPathPoint
{
    CVector3f position;
    // Horizontal unit vector to the next point; the last repeats the one before.
    CVector3f direction;
    float index = 0.0f;
    // Metres to the next point; 0 for the last.
    float length = 0.0f;
};

// Streams the walkability patches of the 3 x 3 patches around the player and
// answers the animals' path, line and free-cell queries on a 512 x 512 m map
// per layer composed around the player.
class CAIPatchManager final : public CEntityLoader
{
public:
    static constexpr int kLayerCount = 4;
    static constexpr int kSlotCount = 18;
    static constexpr int kPatchSize = 512;
    static constexpr int kWorldOffset = 16384;
    static constexpr int kHeaderSize = 12;
    static constexpr uint32_t kFileSize = 131084;
    static constexpr int kNoPatch = 0x7FFFFFFF;

    enum EState : int32_t
    {
        E_EMPTY = 0,
        E_FAILED = 1,
        E_REQUESTED = 2,
        E_LOADED = 3,
    };

    struct SPatchSlot
    {
        int32_t x = kNoPatch;
        int32_t z = kNoPatch;
        int32_t reserve = -1;
        std::array<uint8_t*, kLayerCount> layers{};
        bool inUse = false;
        EState state = E_EMPTY;
        CVector3f boundsMin;
        CVector3f boundsMax;
        std::string fileName;
    };

    struct SLocalMap
    {
        uint8_t* cells = nullptr;
        CVector3f boundsMin;
        CVector3f boundsMax;
        int32_t originX = 0;
        int32_t originZ = 0;
        bool IsEmpty() const { return boundsMin.x > boundsMax.x; }
    };

    // terrain: null for the landscape's. streamer: null for the global one.
    explicit CAIPatchManager(const IAITerrain* terrain = nullptr, CResourceStreamer* streamer = nullptr);
    ~CAIPatchManager() override;

    void SetReserve(int32_t reserve) { m_reserve = reserve; }
    int32_t GetReserve() const { return m_reserve; }

    // The streaming step, every frame with the player's position; the
    // queries build their maps around the last position given.
    void Update(const CVector3f& playerPosition);

    bool FindPath(int layer, const CVector3f& from, const CVector3f& to, std::vector<SAIPathPoint>& path);
    // Why the last FindPath found none; the first two are expected while the
    // body stands beyond the patches around the player.
    enum EPathFailure : int32_t
    {
        E_PATH_FOUND,
        E_PATH_NO_LAYER,
        E_PATH_START_OUTSIDE,
        E_PATH_START_BLOCKED,
        E_PATH_TARGET_BLOCKED,
        E_PATH_SAME_CELL,
        E_PATH_NO_WAY,
    };
    EPathFailure GetLastPathFailure() const { return m_pathFailure; }
    static const char* DescribePathFailure(EPathFailure failure);
    bool IsLineFree(int layer, const CVector3f& from, const CVector3f& to);
    // The centre of the nearest free cell among the first `maxCells` offsets.
    bool FindFreePosition(int layer, CVector3f& position, int maxCells);

    // The slot of the patch of the current reserve, or null after asking for it.
    SPatchSlot* FindPatch(int32_t px, int32_t pz);
    void RequestPatch(int32_t px, int32_t pz);
    void GetPatchBounds(int32_t px, int32_t pz, bool useTerrain, CVector3f& outMin, CVector3f& outMax) const;
    // Fills the slot at the front of the queue from a patch file's bytes;
    // false, with a diagnostic, for fewer bytes than a patch file holds.
    bool ReadPatchData(const uint8_t* data, size_t size);
    // Puts a patch in at once, without its file: tools and benchmarks.
    bool InsertPatch(int32_t px, int32_t pz, const uint8_t* data, size_t size);

    // The layer's map around the position; rebuilt when the 32 m step moved
    // or a patch was missing last time.
    const SLocalMap& BuildLocalMap(int layer, const CVector3f& position);

    static int32_t PatchCoordinate(float world);
    static std::string PatchFileName(const std::string& masterRoot, int32_t reserve, int32_t px, int32_t pz);

    const SPatchSlot& GetSlot(int index) const { return m_slots[size_t(index)]; }
    const SPatchSlot* GetNeighbour(int dx, int dz) const
    {
        return m_neighbourhood[size_t((dz + 1) * 3 + dx + 1)];
    }
    const SLocalMap& GetLocalMap(int layer) const { return m_maps[size_t(layer)]; }
    bool IsLoading() const { return m_loading; }
    size_t GetPendingCount() const { return m_pending.size(); }
    // Set when the last search overflowed its corner buffer.
    bool HasSearchOverflowed() const { return m_searchOverflow; }

    void OnEntityLoaded(bool failed) override;

private:
    float TerrainHeight(float x, float z) const;
    SPatchSlot* ClaimSlot(int32_t px, int32_t pz);
    static void FinishSlot(SPatchSlot& slot, bool read);
    struct SCopyBlock
    {
        int localRow;
        int rows;
        int sourceRow;
        int localByte;
        int bytes;
        int sourceByte;
    };
    static void CopyPatch(uint8_t* map, const SPatchSlot* patch, int layer, const SCopyBlock& block);
    bool IsInside(const SLocalMap& map, const CVector3f& point) const;
    void LocalCell(const SLocalMap& map, const CVector3f& point, int& x, int& z) const;

    const IAITerrain* m_terrain;
    std::vector<uint8_t> m_storage;
    std::array<SPatchSlot*, 9> m_neighbourhood{};
    std::array<SPatchSlot, kSlotCount> m_slots;
    std::array<SLocalMap, kLayerCount> m_maps;
    std::deque<SPatchSlot*> m_pending;
    CVector3f m_playerPosition;
    int32_t m_centreX = kNoPatch;
    int32_t m_centreZ = kNoPatch;
    bool m_loading = false;
    bool m_dirty = false;
    bool m_searchOverflow = false;
    EPathFailure m_pathFailure = E_PATH_FOUND;
    int32_t m_reserve = -1;
};

// Fills each path point's direction, index and length from the positions.
void FinishPathPoints(std::vector<SAIPathPoint>& path);
