#pragma once
#include "Base/MemoryManager.h"
#include "Game/Animation/Condition.h"
#include "Game/Animation/State.h"
#include "Game/Animation/StateMachineRegistry.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

// How the game's state and condition classes are made and made known to the
// state-machine registry by their class names.
namespace NAnimationSystem
{
// Live objects made by the create functions.
std::atomic<int32_t>& LiveAnimationStateCounter();
std::atomic<int32_t>& LiveAnimationConditionCounter();
inline int32_t GetLiveAnimationStateCount() { return LiveAnimationStateCounter().load(); }
inline int32_t GetLiveAnimationConditionCount() { return LiveAnimationConditionCounter().load(); }

namespace NStateClassDetail
{
template <class TObject> struct SHeapDeleter
{
    std::atomic<int32_t>* counter;
    void operator()(TObject* object) const
    {
        object->~TObject();
        CMemoryManager::GetInstance().Free(object);
        counter->fetch_sub(1);
    }
};

// From the engine heap, 16-byte aligned; out stays empty when the heap
// cannot serve the object.
template <class TObject, class TBase>
std::shared_ptr<TBase>& CreateOnHeap(std::shared_ptr<TBase>& out, const std::string& name,
                                     std::atomic<int32_t>& counter)
{
    out.reset();
    void* memory =
        CMemoryManager::GetInstance().Alloc(sizeof(TObject), std::max<size_t>(16, alignof(TObject)));
    if (!memory)
        return out;
    TObject* object = new (memory) TObject(name);
    counter.fetch_add(1);
    out = std::shared_ptr<TObject>(object, SHeapDeleter<TObject>{&counter});
    return out;
}
} // namespace NStateClassDetail

// The create function of a state class: the object with the given name and
// its class defaults, or an empty pointer when the allocation failed.
template <class TState>
std::shared_ptr<CState>& CreateAnimationState(std::shared_ptr<CState>& out, const std::string& name)
{
    return NStateClassDetail::CreateOnHeap<TState>(out, name, LiveAnimationStateCounter());
}
template <class TCondition>
std::shared_ptr<CCondition>& CreateAnimationCondition(std::shared_ptr<CCondition>& out,
                                                      const std::string& name)
{
    return NStateClassDetail::CreateOnHeap<TCondition>(out, name, LiveAnimationConditionCounter());
}

template <class TState> void RegisterAnimationStateType()
{
    CStateMachineRegistry* registry = CStateMachineRegistry::GetInstance();
    if (!registry)
        return;
    registry->RegisterStateType(TState::StaticClassId(), [](const std::string& name) {
        std::shared_ptr<CState> state;
        return CreateAnimationState<TState>(state, name);
    });
}
// True also when there is no registry.
template <class TState> bool UnregisterAnimationStateType()
{
    CStateMachineRegistry* registry = CStateMachineRegistry::GetInstance();
    return !registry || registry->UnregisterStateType(TState::StaticClassId());
}
template <class TCondition> void RegisterAnimationConditionType()
{
    CStateMachineRegistry* registry = CStateMachineRegistry::GetInstance();
    if (!registry)
        return;
    registry->RegisterConditionType(TCondition::StaticTypeId(), [](const std::string& name) {
        std::shared_ptr<CCondition> condition;
        return CreateAnimationCondition<TCondition>(condition, name);
    });
}
template <class TCondition> bool UnregisterAnimationConditionType()
{
    CStateMachineRegistry* registry = CStateMachineRegistry::GetInstance();
    return !registry || registry->UnregisterConditionType(TCondition::StaticTypeId());
}

// Most numeric conditions: above a lower limit, or below an upper one;
// equality never holds.
inline bool PassesLimit(float value, float limit, bool isLowerLimit)
{
    return isLowerLimit ? value > limit : value < limit;
}
} // namespace NAnimationSystem

// The class identity and the registration pair of a state class; leaves the
// class in its public section.
#define ANIMATION_STATE_CLASS(ClassName, BaseClass)                                                          \
    RTTI_CLASS_IDENTITY(#ClassName, BaseClass)                                                               \
    static void RegisterType() { NAnimationSystem::RegisterAnimationStateType<ClassName>(); }                \
    static bool UnregisterType() { return NAnimationSystem::UnregisterAnimationStateType<ClassName>(); }

// The type id and the registration pair of a condition class.
#define ANIMATION_CONDITION_CLASS(ClassName)                                                                 \
public:                                                                                                      \
    static const NAnimationSystem::ConditionTypeIdString& StaticTypeId()                                     \
    {                                                                                                        \
        static const NAnimationSystem::ConditionTypeIdString id(#ClassName);                                 \
        return id;                                                                                           \
    }                                                                                                        \
    const NAnimationSystem::ConditionTypeIdString& GetTypeId() const override { return StaticTypeId(); }     \
    static void RegisterType() { NAnimationSystem::RegisterAnimationConditionType<ClassName>(); }            \
    static bool UnregisterType() { return NAnimationSystem::UnregisterAnimationConditionType<ClassName>(); }
