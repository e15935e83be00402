#pragma once
#include "Base/Vector.h"

#include <cfloat>
#include <cstddef>
#include <cstdint>

// One cell of a vegetation ring: the grid cell it was built for, (-1, -1)
// while empty. The tree, impostor, fin and grass cells derive from it.
class CVegetationCell
{
public:
    virtual ~CVegetationCell() = default;

    bool IsEmpty() const { return x == -1 && z == -1; }
    void MarkEmpty() { x = z = -1; }

    int32_t x = -1;
    int32_t z = -1;
    // Not on the ring's outermost square.
    bool inner = false;
};

// The random tables placement draws from, 64 x 64 each, indexed by
// 64 * row + column. Filled once, from a fixed seed, so the same ground
// always grows the same vegetation.
struct SVegetationTables
{
    static constexpr int kSide = 64;
    static constexpr int kEntries = kSide * kSide;

    uint8_t treeSelector[kEntries] = {};
    float treeJitter[kEntries][2] = {};
    uint8_t bushSelector[kEntries] = {};
    float bushJitter[kEntries][2] = {};
    float angle[kEntries] = {};
};
void BuildVegetationTables();
const SVegetationTables& GetVegetationTables();

// The spots one placement walk kept, against which every further candidate
// is spaced: two spots stand too close when their squared distance is below
// the sum of their squared radii. Holds at most what one cell keeps.
class CVegetationSpacing
{
public:
    static constexpr size_t kCapacity = 16 * 16 + 31 * 31;

    bool IsClear(float x, float z, float radius) const;
    void Keep(float x, float z, float radius);
    size_t GetCount() const { return m_count; }

private:
    struct SSpot
    {
        float x;
        float z;
        float radius;
    };
    SSpot m_spots[kCapacity];
    size_t m_count = 0;
};

// A ring cell whose contents are grown by the placement walk: the candidate
// grid jittered from the tables, kept where the ground, the type and the
// neighbours allow it. The base places nothing.
class CVegetationPatch : public CVegetationCell
{
public:
    static constexpr int32_t kModelRingSide = 7;
    static constexpr int32_t kImpostorRingSide = 11;
    static constexpr int32_t kFinRingSide = 15;
    // n x n trees and 31 x 31 bushes: what one walk may keep.
    static constexpr int kMaxSpots = int(CVegetationSpacing::kCapacity);

    ~CVegetationPatch() override = default;

    virtual bool Place(const CVector3f& position, int32_t typeIndex, float angle)
    {
        (void)position, (void)typeIndex, (void)angle;
        return false;
    }
    virtual bool PlaceBush(const CVector3f& position, int32_t typeIndex)
    {
        (void)position, (void)typeIndex;
        return false;
    }
    virtual void Clear() {}
    virtual void PrePlace(const CVector3f& origin) { (void)origin; }
    virtual void PostPlace() {}

    // Grows the cell at (x, z) of its level from n x n tree candidates.
    void Populate(int32_t cellX, int32_t cellZ, int32_t n);

    // The one-time set-up of the vegetation rings and kinds, and its end.
    // Detail level 0 to 3.
    static void Initialize(int32_t detailLevel);
    static void Shutdown();
    static bool IsInitialized();

    float boxMin[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float boxMax[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    int8_t level = 6;
    int8_t zone = -1;
    // The cell built its collision itself and waits for stored code.
    bool collisionPending = false;
    int32_t seed = 0;

protected:
    void ResetBox();
    void GrowBox(const float box[6]);
};
