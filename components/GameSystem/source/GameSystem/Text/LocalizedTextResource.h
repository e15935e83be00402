#pragma once
#include "GameSystem/Resources/ResourceFactory.h"

#include <cstdint>
#include <memory>
#include <string>

// A text table streamed in an archive (".csv", or ".bintxt" by its entry's
// name): its rows join the localiser's tables in a slot of their own. The
// container that loaded it takes the slot over and deletes the table when it
// unloads; until then the resource owns it.
class CLocalizedTextResource final : public IResource
{
public:
    // Empty without a localiser or when the bytes make no table.
    static std::shared_ptr<IResource> CreateResource(const std::string& name, const void* data, uint32_t size);

    explicit CLocalizedTextResource(int32_t slot) : m_slot(slot) {}
    ~CLocalizedTextResource() override;
    CLocalizedTextResource(const CLocalizedTextResource&) = delete;
    CLocalizedTextResource& operator=(const CLocalizedTextResource&) = delete;

    int32_t GetSlot() const { return m_slot; }
    // The slot, which the caller deletes from now on.
    int32_t HandOverSlot()
    {
        m_owned = false;
        return m_slot;
    }

private:
    int32_t m_slot;
    bool m_owned = true;
};

void DeclareLocalizedTextResources();
