/*
 * Answers the AI's terrain height and normal queries from the landscape, through one shared object
 * without state.
 */
#include "Game/AI/AITerrain.h"

#include "AI/TerrainTests.h"
#include "System/Landscape/TerrainMap.h"

namespace
{
class CLandscapeAITerrain final : public IAITerrain
{
public:
    // The leading :: selects the landscape's global function; without it the method would call
    // itself.
    float GetTerrainHeight(const CVector3f& position) const override { return ::GetTerrainHeight(position); }
    CVector3f GetTerrainNormal(const CVector3f& position) const override
    {
        return ::GetTerrainNormal(position);
    }
};
} // namespace

const IAITerrain& GetLandscapeAITerrain()
{
    static const CLandscapeAITerrain terrain;
    return terrain;
}
