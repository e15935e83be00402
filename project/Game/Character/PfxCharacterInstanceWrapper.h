#pragma once
#include "Physics/PfxInstanceResource.h"

#include <memory>

class CPfxCharacterInstance;

// The resource that holds a character's physics proxy: shared ownership of
// the instance, whose self reference points at it.
class CPfxCharacterInstanceWrapper : public CPfxInstance
{
public:
    CPfxCharacterInstanceWrapper() = default;
    explicit CPfxCharacterInstanceWrapper(std::shared_ptr<CPfxCharacterInstance> instance);
    explicit CPfxCharacterInstanceWrapper(std::unique_ptr<CPfxCharacterInstance> instance);

    // Null for an empty wrapper.
    CPfxCharacterInstance* GetCharacterInstance() const;
};
