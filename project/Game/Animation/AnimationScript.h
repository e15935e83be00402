#pragma once
#include "GameSystem/Resources/ResourceFactory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NLibrary
{
class CStream;
}

namespace NAnimationSystem
{
class CBoxMemory;
class CConstraintBase;

// The constraints of one animation, read from a binary property file. All
// constraints and boxes live in one block that is shrunk once read; the
// script is read-only afterwards.
class CAnimationScript : public IResource
{
public:
    CAnimationScript();
    ~CAnimationScript() override;
    CAnimationScript(const CAnimationScript&) = delete;
    CAnimationScript& operator=(const CAnimationScript&) = delete;

    // The resource factory's entry for ".acsb" files: the animation
    // manager's script of that name.
    static std::shared_ptr<IResource> CreateResource(const std::string& name, const void* data,
                                                     uint32_t size);

    // False when the stream is not open or the property file is damaged.
    // Descriptions that cannot be built are skipped and reported.
    bool Load(NLibrary::CStream& stream);

    size_t GetConstraintCount() const { return m_constraints.size(); }
    const CConstraintBase* GetConstraint(size_t index) const;
    const CBoxMemory& GetMemory() const { return *m_memory; }
    // Why descriptions, boxes or links were skipped, in reading order.
    const std::vector<std::string>& GetReports() const;

private:
    void ReadConstraint(const void* description);

    std::vector<int32_t> m_constraints;
    std::unique_ptr<CBoxMemory> m_memory; // constraints point at it: it must not move
};
} // namespace NAnimationSystem
