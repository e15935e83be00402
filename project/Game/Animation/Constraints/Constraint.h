#pragma once
#include "Base/PropertyContainerFwd.h"

#include <cstdint>
#include <string>
#include <string_view>

class CPropertyValue;

namespace NAnimationSystem
{
class CBoxMemory;
class ISkeleton;
struct CBoxBase;

// One constraint of an animation script: a graph of boxes in the script's
// block, its name and a weight curve. Built in place in the block and read
// only once the script has loaded.
class CConstraintBase
{
public:
    enum EKind : int32_t
    {
        kRelation = 0, // "constraint_relation"
        kAim = 1,      // "constraint_aim"
    };
    static constexpr int kMaxBoxes = 32;
    static constexpr int kMaxSinks = 16;
    static constexpr int kMaxSources = 16;
    static constexpr int kMaxConstants = 16;

    template <int N> struct THandles
    {
        int32_t handles[N];
        int32_t count = 0;

        bool IsFull() const { return count >= N; }
        void Add(int32_t handle) { handles[count++] = handle; }
        const int32_t* begin() const { return handles; }
        const int32_t* end() const { return handles + count; }
    };

    CBoxMemory* memory = nullptr; // the script's storage, which outlives its block's moves
    int32_t kind = kRelation;
    THandles<kMaxBoxes> boxes; // after ordering: the evaluation order
    THandles<kMaxSinks> sinks;
    THandles<kMaxSources> sources;
    THandles<kMaxConstants> constants;
    int32_t last_slot = -1;
    uint32_t name_hash = 0;
    int32_t name = -1;        // text of the memory
    int32_t weight_keys = -1; // key array of the memory: {time, weight 0-1}

    // Reads one constraint description and builds its graph; refusals go to
    // the memory's reports.
    void SetProperties(const CPropertyContainer& description);
    void BuildExecutionOrder();
    void AssignValueSlots();
    // The first box of the list whose id is id; null for none.
    const CBoxBase* FindBox(std::string_view id) const;
    int32_t FindBoxHandle(std::string_view id) const;
    const CBoxBase* GetBox(int32_t handle) const;
    CBoxBase* GetBox(int32_t handle);
    const std::string& GetName() const;
    float GetWeight(float time) const;
    // Largest count of parent steps from a sink's bone to the root, over the
    // sinks whose bone the skeleton has; 0 for none.
    int GetDeepestSinkLevel(const ISkeleton& skeleton) const;

private:
    void ReadWeights(const CPropertyContainer& description);
    void BuildRelationGraph(const CPropertyContainer& description);
    void BuildAimGraph(const CPropertyContainer& description);
    int32_t CreateBox(int32_t typeId, const char* what);
    int32_t AddRelationBox(const CPropertyContainer& child);
    void ConnectInputs(int32_t boxHandle, const CPropertyContainer& description);
    void AddLiteral(int32_t boxHandle, int plug, const CPropertyContainer& element);
    void Connect(int32_t fromBox, int outPlug, int32_t toBox, int inPlug);
    void SetBoxName(CBoxBase& box, std::string_view name);
};

// Applies a property value to a plug value: int, float, vectors and matrices
// convert, other kinds leave it untouched.
struct SPlugValue;
void ConvertPropertyValue(const CPropertyValue& property, SPlugValue& value);
} // namespace NAnimationSystem
