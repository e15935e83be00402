#pragma once
#include "Base/AppSystem.h"

#include <cstdint>
#include <map>
#include <string>

namespace NAnimationSystem
{
class CBoxMemory;

// Creates the boxes of constraint graphs by type name.
class CConstraintFactory : public IAppSystem, public CSingle<CConstraintFactory>
{
public:
    CConstraintFactory();
    ~CConstraintFactory() override;
    CConstraintFactory(const CConstraintFactory&) = delete;
    CConstraintFactory& operator=(const CConstraintFactory&) = delete;

    const char* GetName() const override { return "CConstraintFactory"; }

    // A new box of the type registered under typeName, in memory; -1 for an
    // unknown name or a full block.
    int32_t Create(const std::string& typeName, CBoxMemory& memory) const;
    // The type id registered under typeName; -1 for none.
    int32_t FindType(const std::string& typeName) const;
    size_t GetTypeCount() const { return m_creators.size(); }

private:
    std::map<std::string, int32_t> m_creators; // name to type id
};
} // namespace NAnimationSystem
