#pragma once

namespace NVumAI
{
// Hands out navmesh tiles by number, counted per caller.
class IAITileLoader
{
public:
    virtual ~IAITileLoader() = default;
    virtual void RequestTile(int tileId) = 0;
    virtual void ReleaseTile(int tileId) = 0;
};

// Whoever waits for a tile's navmesh.
class ITileLoadListener
{
public:
    // true keeps the listener registered for the tile, false removes it.
    virtual bool OnTileLoaded(int tileId) = 0;
    virtual ~ITileLoadListener() = default;
};
} // namespace NVumAI
