/*
 * Both constructors hand a character instance to the base as shared ownership, a unique one being
 * converted first, so the getter can cast the base's pointer back without a run-time check.
 */
#include "Game/Character/PfxCharacterInstanceWrapper.h"

#include "Physics/PfxCharacterInstance.h"

CPfxCharacterInstanceWrapper::CPfxCharacterInstanceWrapper(std::shared_ptr<CPfxCharacterInstance> instance)
    : CPfxInstance(std::move(instance))
{
}

CPfxCharacterInstanceWrapper::CPfxCharacterInstanceWrapper(std::unique_ptr<CPfxCharacterInstance> instance)
    : CPfxInstance(std::shared_ptr<CPfxCharacterInstance>(std::move(instance)))
{
}

CPfxCharacterInstance* CPfxCharacterInstanceWrapper::GetCharacterInstance() const
{
    // Only a character instance is ever put in.
    return static_cast<CPfxCharacterInstance*>(GetInstance().get());
}
