/*
 * Turns the name lists of the animal AI into text tables and into accessor functions that return a
 * ready-made key. Each list is expanded twice, once as strings and once as function definitions,
 * so a name added to a list appears in both. The keys are created on the first call of their
 * accessor and then shared by later callers.
 */
#include "Game/AnimalBehaviour/AnimalAIKeys.h"

#include "Base/Hash.h"

#include <cstring>

namespace NAnimalAIKeys
{
// The trailing comma lets a whole list expand into an array initialiser.
#define ANIMAL_AI_TEXT(name) #name,
namespace
{
constexpr const char* kWorldStateKeyNames[] = {ANIMAL_AI_WORLD_STATE_KEYS(ANIMAL_AI_TEXT)};
constexpr const char* kStateNames[] = {ANIMAL_AI_STATES(ANIMAL_AI_TEXT)};
constexpr const char* kModifierNames[] = {ANIMAL_AI_MODIFIERS(ANIMAL_AI_TEXT)};
constexpr const char* kActNames[] = {ANIMAL_AI_ACTS(ANIMAL_AI_TEXT)};
constexpr const char* kSteeringKeyNames[] = {ANIMAL_AI_STEERING_KEYS(ANIMAL_AI_TEXT)};
constexpr const char* kFactionKeyNames[] = {ANIMAL_AI_FACTION_KEYS(ANIMAL_AI_TEXT)};

// The hash covers the characters without the terminator and starts from 0; a hash made elsewhere
// matches only if it does the same.
uint32_t HashFactionName(const char* name) { return HashLittle(name, std::strlen(name), 0); }
} // namespace
#undef ANIMAL_AI_TEXT

// The function-local static is built once, even when threads make the first call together, and the
// returned reference stays valid until the program shuts down.
#define ANIMAL_AI_DEFINE(Type, function, name)                                                               \
    const Type& function()                                                                                   \
    {                                                                                                        \
        static const Type key(#name);                                                                        \
        return key;                                                                                          \
    }
#define ANIMAL_AI_DEFINE_WORLD_STATE(name) ANIMAL_AI_DEFINE(TWorldStateKeyId, WorldState_##name, name)
// States, modifiers and acts become functions under their bare names, so a name may appear in only
// one of these three lists: functions that differ only in return type do not compile. The prefixed
// kinds may reuse a name, and their key text leaves the prefix out.
#define ANIMAL_AI_DEFINE_STATE(name) ANIMAL_AI_DEFINE(NAnimationSystem::StateIdString, name, name)
#define ANIMAL_AI_DEFINE_MODIFIER(name) ANIMAL_AI_DEFINE(NAnimationSystem::ModifierIdString, name, name)
#define ANIMAL_AI_DEFINE_ACT(name) ANIMAL_AI_DEFINE(NAnimationSystem::EventIdString, name, name)
#define ANIMAL_AI_DEFINE_STEERING(name) ANIMAL_AI_DEFINE(NVumAI::TFactoryKey, Blackboard_##name, name)
ANIMAL_AI_WORLD_STATE_KEYS(ANIMAL_AI_DEFINE_WORLD_STATE)
ANIMAL_AI_STATES(ANIMAL_AI_DEFINE_STATE)
ANIMAL_AI_MODIFIERS(ANIMAL_AI_DEFINE_MODIFIER)
ANIMAL_AI_ACTS(ANIMAL_AI_DEFINE_ACT)
ANIMAL_AI_STEERING_KEYS(ANIMAL_AI_DEFINE_STEERING)
#undef ANIMAL_AI_DEFINE_WORLD_STATE
#undef ANIMAL_AI_DEFINE_STATE
#undef ANIMAL_AI_DEFINE_MODIFIER
#undef ANIMAL_AI_DEFINE_ACT
#undef ANIMAL_AI_DEFINE_STEERING
#undef ANIMAL_AI_DEFINE

#define ANIMAL_AI_DEFINE_FACTION(name)                                                                       \
    uint32_t Faction_##name()                                                                                \
    {                                                                                                        \
        static const uint32_t key = HashFactionName(#name);                                                  \
        return key;                                                                                          \
    }
ANIMAL_AI_FACTION_KEYS(ANIMAL_AI_DEFINE_FACTION)
#undef ANIMAL_AI_DEFINE_FACTION

std::span<const char* const> GetWorldStateKeyNames() { return kWorldStateKeyNames; }
// The spans view constant arrays in list order, so they can be kept without copying.
std::span<const char* const> GetStateNames() { return kStateNames; }
std::span<const char* const> GetModifierNames() { return kModifierNames; }
std::span<const char* const> GetActNames() { return kActNames; }
std::span<const char* const> GetSteeringKeyNames() { return kSteeringKeyNames; }
std::span<const char* const> GetFactionKeyNames() { return kFactionKeyNames; }
} // namespace NAnimalAIKeys
