#pragma once
#include "Base/Matrix.h"

#include <cstdint>

class CQuaternion;

namespace NAnimationSystem
{
class CBoxMemory;

// Kinds of plug value.
enum EPlugTag : int32_t
{
    kPlugNone = 0,
    kPlugInteger = 1,
    kPlugNumber = 2,
    kPlugVector2 = 3,
    kPlugVector3 = 4,
    kPlugVector4 = 5,
    kPlugMatrix = 6,
    kPlugQuaternion = 7,
};

// One value slot of an evaluation: a kind and up to sixteen words.
struct SPlugValue
{
    int32_t tag = kPlugNone;
    float payload[16] = {};

    void SetNumber(float value);
    void SetVector(const CVector3f& value);
    void SetQuaternion(const CQuaternion& value);
    CVector3f GetVector() const { return {payload[0], payload[1], payload[2]}; }
    CQuaternion GetQuaternion() const;
};

// One end of a connection. The peer is named by its box's handle and its
// plug index (input plugs 0-3, output plugs 0-2) so that the block can move.
struct CPlug
{
    int32_t peerBox = -1;
    int32_t peerPlug = -1;
    int32_t read_slot = -1;
    int32_t own_slot = -1;
    const char* name = ""; // the box type's own text

    bool IsConnected() const { return peerBox >= 0; }
};

enum EBoxTypeId : int32_t
{
    kBoxConstant = -1,
    kFactoryBoxTypes = 62,
    kBoxSource = 62,
    kBoxSink = 63,
    kBoxLookAt = 64,
};

// The context of one box evaluation.
struct SBoxCall;
using BoxEvaluate = void (*)(const SBoxCall& call);

// A box of a constraint graph, built in place in a script's block. Boxes of
// every type share this layout; a type's computation is found by its id.
struct CBoxBase
{
    static constexpr int kInPlugs = 4;
    static constexpr int kOutPlugs = 3;

    int32_t type_id = kBoxConstant;
    CPlug in_plugs[kInPlugs];
    CPlug out_plugs[kOutPlugs];
    CMatrix4f frame;     // look-at: the aim frame
    SPlugValue constant; // constant: the value it emits
    uint32_t name_hash = 0;
    int32_t name = -1; // texts of the script's memory
    int32_t id = -1;
    int32_t offset_keys[3] = {-1, -1, -1}; // look-at: x, y, z angle keys (radians)

    // Reads the connected inputs from slots and writes the outputs' own
    // slots. lookAtTime: when the look-at box reads its offset curves.
    void Evaluate(const CBoxMemory& memory, SPlugValue* slots, float lookAtTime) const;
};

struct SBoxCall
{
    const CBoxBase& box;
    const CBoxMemory& memory;
    SPlugValue* slots;
    float time;
    const float* defaults; // per input plug
};

// The first plug of the range whose name is name (never an unnamed one); -1.
int FindPlug(const CPlug* plugs, int count, const char* name);

// A box type: its registered name, plug names, unconnected input defaults
// and its computation.
struct SBoxType
{
    const char* name;
    const char* inputs[CBoxBase::kInPlugs];
    const char* outputs[CBoxBase::kOutPlugs];
    float defaults[CBoxBase::kInPlugs];
    BoxEvaluate evaluate;
};

// The type of an id from -1 (constant) to 64 (look-at); null otherwise.
const SBoxType* GetBoxType(int32_t typeId);
// The factory type (0-61) registered under name; -1 for none.
int32_t FindFactoryBoxType(const char* name);
// Sets the plug names of type typeId on a fresh box.
void InitialiseBox(CBoxBase& box, int32_t typeId);
} // namespace NAnimationSystem
