#pragma once
#include <string>

// What the area-set manager asks of the game world: load and release the
// location at a path ("Global\AreaSets\<name>"). The game world implements it
// over its own location streaming; the top installs it.
class IAreaSetLocationService
{
public:
    virtual ~IAreaSetLocationService() = default;
    // False when the request was refused at once.
    virtual bool LoadLocation(const std::string& path) = 0;
    // Nothing for a path that is not loaded.
    virtual void ReleaseLocation(const std::string& path) = 0;
    // One frame's step while locations stream in.
    virtual void Update() {}
    // Nothing waits to be released or loaded again and no requested location
    // is still loading.
    virtual bool IsSettled() const { return true; }
};
