#pragma once
#include "AI/AIFactoryObject.h"
#include "AI/BBVariant.h"
#include "Base/Rtti.h"

#include <cfloat>
#include <memory>

namespace NVumAI
{
class CAgent;

// Turns an agent's wish to be somewhere into movement of its body. The
// agent owns one per steering class and runs the one its blackboard's
// "Current_Steering" names.
class CAISteering : public CRtti
{
    RTTI_CLASS_IDENTITY("CAISteering", CRtti)

public:
    // Alone, a steering lives in the AI object pool; null when it is exhausted.
    static void* operator new(size_t size) noexcept { return MemAlloc(size); }
    static void operator delete(void* pointer) noexcept { MemFree(pointer, EMemPool::Object); }

    virtual void Init(CAgent&) {}
    virtual void Activate(CAgent&) {}
    virtual void Update(float dt, CAgent& agent) = 0;
    virtual void Deactivate(CAgent&) {}
};

// What registers a steering class in the AI factory.
class CAISteeringPrototype : public CAIFactoryObject
{
    RTTI_CLASS_IDENTITY("CAISteeringPrototype", CAIFactoryObject)
};

// The prototype of the steering class T, registered under T's class name.
template <class T> class TSpecificSteeringPrototype : public CAISteeringPrototype
{
public:
    std::shared_ptr<CRtti> Create() override
    {
        T* steering = new T;
        if (!steering)
            return {};
        return std::shared_ptr<T>(steering);
    }
    TFactoryKey GetFactoryKey() const override { return TFactoryKey(T::StaticClassId().c_str()); }
};

// How the current action wants the steering to move, under
// "MovementParameters".
struct SMovementParameters
{
    enum EStyle : int32_t
    {
        kRun = 0,
        kDash = 1,
        kWalk = 2,
    };

    float slowDownDistance = 2.0f;
    float slowDownDistanceOverride = 0.0f;
    int32_t Style = kRun;
    float ArrivalThreshold = 0.2f;
    bool flag = false;
    float limit = FLT_MAX;
    int32_t index = -1;

    bool operator==(const SMovementParameters&) const = default;
};

template <> struct SBBValueTraits<SMovementParameters>
{
    static constexpr const char* kTypeName = "CBBVariantClass<SMovementParameters>";
    static SMovementParameters Default() { return {}; }
    static bool Equal(const SMovementParameters& a, const SMovementParameters& b) { return a == b; }
    static void Write(NLibrary::CStream&, const SMovementParameters&) {}
    static bool Read(NLibrary::CStream&, SMovementParameters&) { return false; }
    // "ArrivalThreshold" and the style's name.
    static void Save(CPropertyContainer& container, const SMovementParameters& value);
};
using CBBMovementParameters = CBBVariantClass<SMovementParameters>;
} // namespace NVumAI
