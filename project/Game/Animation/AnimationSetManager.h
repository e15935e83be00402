#pragma once
#include "Base/AppSystem.h"

#include <map>
#include <memory>
#include <string>

namespace NLibrary
{
class CStream;
}

namespace NAnimationSystem
{
class CAnimationSet;

// Shares the animation sets by base name. Keeps no set alive: one nobody
// holds is rebuilt, and refilled, on its next request.
class CAnimationSetManager : public IAppSystem, public CSingle<CAnimationSetManager>
{
public:
    CAnimationSetManager();
    ~CAnimationSetManager() override;

    const char* GetName() const override { return "CAnimationSetManager"; }

    // The live set of the name's key, else a new empty one registered under it.
    std::shared_ptr<CAnimationSet> GetAnimationSet(const std::string& name);
    // As above, filled from the stream while its animation table is empty.
    std::shared_ptr<CAnimationSet> LoadAnimationSet(const std::string& name, NLibrary::CStream& stream);
    // As above with the named file; a file that does not open leaves the set
    // empty.
    std::shared_ptr<CAnimationSet> GetAnimationSetFromFile(const std::string& name);

    // The lower-cased base name.
    static std::string MakeSetKey(const std::string& name);

private:
    std::map<std::string, std::weak_ptr<CAnimationSet>> m_sets;
};
} // namespace NAnimationSystem
