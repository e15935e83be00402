// A constraint graph of 32 boxes (a source, 30 vector and rotation boxes in
// a chain, a sink) evaluated box by box, then an aim constraint (three
// sources, a look-at, a sink) run on a character, beside the same formulas
// written inline. BM_GraphRatio prints both times and their ratio.
#include "AnimScriptWriter.h"

#include "Base/Quaternion.h"
#include "Base/Stream.h"
#include "Game/Animation/AnimationScript.h"
#include "Game/Animation/Constraints/Box.h"
#include "Game/Animation/Constraints/Constraint.h"
#include "Game/Animation/Constraints/ConstraintRunner.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace NAnimationSystem;

namespace
{
constexpr int kChain = 30;
// Graph and inline loops both run this many rounds per timing, so their times divide directly.
constexpr int kRounds = 20000;
// Indexed by position modulo 4. The switch in TimeInline must keep the same order, or the two
// sides compute different formulas.
const char* const kChainTypes[4] = {"Add (V1 + V2)", "Normalize", "Add (R1 + R2)",
                                    "Vector product (V1 x V2)"};

// Writes the script as text, compiles it to bytes and loads those. The order of the relations
// matters: TimeGraph takes the chain as constraint 0 and the aim as constraint 1.
std::unique_ptr<CAnimationScript> MakeBenchScript()
{
    std::string text = "relation chain\nbox src Spine source\nbox sink Head sink\n";
    std::string previous = "src";
    std::string previousPlug = "Translation";
    for (int index = 0; index < kChain; ++index)
    {
        const std::string id = "b" + std::to_string(index);
        const int type = index % 4;
        const char* in0 = type == 1 ? "a" : type == 2 ? "Ra" : "V1";
        text += "box " + id + " " + id + " \"" + kChainTypes[type] + "\"\n";
        text += "link " + id + " " + in0 + " " + previous + " " + previousPlug + "\n";
        // Normalize has one input; the other types take the source again as second operand, as
        // TimeInline does with its constant.
        if (type != 1)
            text += "link " + id + " " + (type == 2 ? "Rb" : "V2") + " src Translation\n";
        previous = id;
        // Plug names differ in case by box type. The last index is 29, and 29 % 4 = 1, so the sink
        // is linked to b29's "result".
        previousPlug = type == 1 ? "result" : "Result";
    }
    text += "link sink Translation " + previous + " " + previousPlug + "\n";
    text += "aim look Hand Head Neck 0 0 1 0 1 0\nweight 0 100\noffset 0 10 0\n";
    NAnimScript::CScriptWriter writer;
    std::string error;
    NAnimScript::CompileScript(text, writer, error);
    // Kept in a local so that the pointer given to the stream stays valid through Load.
    const std::string bytes = writer.GetBytes();
    auto script = std::make_unique<CAnimationScript>();
    NLibrary::CRamStream stream(bytes.data(), bytes.size(), "bench.acsb");
    script->Load(stream);
    return script;
}

class CBenchTarget final : public IConstraintTarget
{
public:
    CVector3f sum{0, 0, 0};
    bool AddGain(uint32_t, float) override { return true; }
    // Any hash maps to bone 0, 1 or 2, so GetBone's x is 0, 0.3 or 0.6.
    int FindBone(uint32_t nameHash) const override { return static_cast<int>(nameHash % 3); }
    void GetBone(int bone, CQuaternion& rotation, CVector3f& translation, CVector3f& scale) const override
    {
        rotation = CQuaternion(0.0f, 0.2588190f, 0.0f, 0.9659258f);
        translation = CVector3f(0.3f * static_cast<float>(bone), 1.5f, 0.2f);
        scale = CVector3f(1, 1, 1);
    }
    void BlendBone(int, const CQuaternion& rotation, const CVector3f& translation, const CVector3f&,
                   float) override
    {
        // Summing gives both timings' results a use; BM_GraphRatio reads the sum at the end.
        sum += translation + CVector3f(rotation.x, rotation.y, rotation.z);
    }
};

double TimeGraph(const CAnimationScript& script, CBenchTarget& target)
{
    const CConstraintBase& chain = *script.GetConstraint(0);
    const CConstraintBase& aim = *script.GetConstraint(1);
    // last_slot is an index, hence one more element than its value.
    std::vector<SPlugValue> slots(static_cast<size_t>(chain.last_slot + 1));
    CConstraintRunner runner;
    // The chain is evaluated without a runner or target, so the source's output is filled by hand,
    // once and before the clock starts. It has to equal the source in TimeInline.
    slots[static_cast<size_t>(chain.GetBox(chain.sources.handles[0])->out_plugs[1].own_slot)].SetVector(
        CVector3f(0.3f, 1.5f, 0.2f));
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; ++round)
    {
        // Each box reads what the previous one wrote, so the order of the handles matters.
        for (int32_t handle : chain.boxes)
            chain.GetBox(handle)->Evaluate(script.GetMemory(), slots.data(), 0.0f);
        runner.RunConstraint(aim, 0.0f, 1.0f, target);
    }
    benchmark::DoNotOptimize(slots.data());
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Composes the two rotations as matrices and reads the angles back, which is not the same as
// adding the angles component by component.
CVector3f RotationAngles(const CVector3f& a, const CVector3f& b)
{
    CMatrix4f ra, rb;
    ra.SetRotationXYZ(a);
    rb.SetRotationXYZ(b);
    CVector3f angles;
    (ra * rb).GetEulerAngles(angles);
    return angles;
}

double TimeInline(CBenchTarget& target)
{
    const CVector3f source(0.3f, 1.5f, 0.2f);
    const CQuaternion up(0.0f, 0.2588190f, 0.0f, 0.9659258f);
    const auto start = std::chrono::steady_clock::now();
    CVector3f value;
    for (int round = 0; round < kRounds; ++round)
    {
        // Restarting from the source makes every round the same work: index 0 gives (0.6, 3.0,
        // 0.4), index 1 scales it to about (0.194, 0.972, 0.130).
        value = source;
        for (int index = 0; index < kChain; ++index)
        {
            switch (index % 4)
            {
            case 0:
                value = value + source;
                break;
            case 1:
                // The length cannot near zero: the add before it sums the source with itself or
                // with a cross product perpendicular to it, so it is at least the source's own,
                // about 1.54.
                value = value * (1.0f / value.Length());
                break;
            case 2:
                value = RotationAngles(value, source);
                break;
            default:
                value = CVector3f::Cross(value, source);
                break;
            }
        }
        CMatrix4f m;
        m.FromQuaternionPosition(up, CVector3f(0.6f, 1.5f, 0.2f));
        CMatrix4f look;
        CMatrix4f::SetLookAtWorld(CVector3f(0.0f, 1.5f, 0.2f), look, m.GetTranslation(), m.GetRow(1));
        // Only the three axis rows are replaced; the fourth stays as FromQuaternionPosition set
        // it.
        for (int row = 0; row < 3; ++row)
            m.SetRow(row, look.GetRow(row), 0.0f);
        CMatrix4f ry;
        // Ten degrees in radians, about 0.1745, matching the script's offset line.
        ry.SetRotationY(10.0f * 0.0174532924f);
        const CMatrix4f final = ry * m;
        CQuaternion q(0, 0, 0, 1);
        q.FromMatrix(final);
        target.BlendBone(0, q, final.GetTranslation(), CVector3f(1, 1, 1), 1.0f);
        // Nothing else reads the chain's value, so without this the compiler could drop the inner
        // loop.
        benchmark::DoNotOptimize(value);
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

static void BM_GraphRatio(benchmark::State& state)
{
    const std::unique_ptr<CAnimationScript> script = MakeBenchScript();
    CBenchTarget target;
    double graph = 0.0, reference = 0.0;
    for (auto _ : state)
    {
        // Each iteration overwrites both times, so the ratio reported is the last iteration's.
        graph = TimeGraph(*script, target);
        reference = TimeInline(target);
    }
    benchmark::DoNotOptimize(target.sum);
    const double ratio = reference > 0.0 ? graph / reference : 0.0;
    state.counters["ratio"] = ratio;
    // The 5 added to the chain's count are the aim's boxes: three sources, the look-at and the
    // sink.
    std::printf("constraint graph %.3f ms, inline formulas %.3f ms, ratio %.2f (%d rounds of %d boxes)\n",
                graph, reference, ratio, kRounds, script->GetConstraint(0)->boxes.count + 5);
}
BENCHMARK(BM_GraphRatio)->Iterations(3)->Unit(benchmark::kMillisecond);
