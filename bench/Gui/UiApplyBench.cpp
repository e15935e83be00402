// The render job's apply of one running presentation with 100 models (a
// material each) and 100 texts in one layer, against the render engine's own
// submission of 200 prepared instances to a pass, in the same run.
#include "../BenchRatio.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderPass.h"
#include "Gui/GuiPresentation.h"
#include "Gui/QZGui.h"
#include "VrPres.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kModels = 100;
constexpr int kTexts = 100;

// Builds the mesh bytes of a two-triangle square: a count of 4, four vertices of eight floats, the
// values 1 and 2, then six indices. That is 4 + 128 + 8 + 24 = 164 bytes.
std::vector<uint8_t> SquareData()
{
    std::vector<uint8_t> out;
    // Appends exactly four bytes in the machine's own byte order, so whatever is passed must point
    // to a 4-byte value such as uint32_t or float.
    auto put = [&out](const void* value) {
        const auto* bytes = static_cast<const uint8_t*>(value);
        out.insert(out.end(), bytes, bytes + 4);
    };
    const uint32_t counts[] = {4, 1, 2};
    put(&counts[0]);
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& corner : corners)
        for (const float value : {corner[0], corner[1], 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f})
            put(&value);
    put(&counts[1]);
    put(&counts[2]);
    // Two triangles, 0-1-2 and 0-2-3, share the diagonal from corner 0 to corner 2 and together
    // cover the square.
    for (const uint32_t index : {0u, 1u, 2u, 0u, 2u, 3u})
        put(&index);
    return out;
}

// Writes the screen as an element list plus a tree of element ids. Models take ids from 100,
// materials from 300 and texts from 500, so raising kModels above 200 would make the ranges
// overlap.
std::string ScreenBytes()
{
    NVrPres::SDocument document;
    document.AddElement("scene", 1).SetString("name", "bench").SetLong("duration", 10000);
    document.AddElement("layer", 2);
    document.AddElement("camera", 3).SetVector("position", 0, 0, -10, 1);
    document.AddElement("modelbuffer", 7).SetUCharArray("bufferdata", SquareData());
    // The layer starts with the camera, element 3, as its first child. Models and texts are
    // appended after it.
    NVrPres::STreeNode layer{2, {{3, {}}}};
    for (int i = 0; i < kModels; ++i)
    {
        const uint64_t model = 100 + uint64_t(i);
        const uint64_t material = 300 + uint64_t(i);
        // Places the models in ten columns, so model 37 sits at x = 7. All of them refer to the
        // same mesh buffer, element 7.
        document.AddElement("model", model).SetRef("modelbufref", 7).SetVector("position", float(i % 10), 0, 0, 1);
        // The second colour component is the loop index, 0 to 99, so no two materials have the
        // same colour.
        document.AddElement("material", material)
            .SetColor("diffuse", 255, uint8_t(i), 0, 255)
            .SetFloat("opacity", 100)
            .SetLong("subsetindex", 0);
        // The material is nested as a child of its model, which is what ties the pair together in
        // the tree.
        layer.m_Children.push_back({model, {{material, {}}}});
    }
    for (int i = 0; i < kTexts; ++i)
    {
        const uint64_t text = 500 + uint64_t(i);
        document.AddElement("text", text).SetString("textstring", "Score " + std::to_string(i));
        layer.m_Children.push_back({text, {}});
    }
    // The root takes a copy of layer, so this has to come after the loops. Children added to layer
    // later would not reach the document.
    document.m_Root = {1, {layer}};
    std::string bytes;
    std::string error;
    NVrPres::WriteBGF(document, false, 4, bytes, error);
    return bytes;
}

void BM_ApplyPresentationOf200Items(benchmark::State& state)
{
    CQZGui gui;
    // The instance pointer refers to a local object, so each way out of this function clears it
    // before gui is destroyed.
    CQZGui::SetInstance(&gui);
    gui.InitializeSystem(nullptr);
    const std::string bytes = ScreenBytes();
    gui.CreatePresentationFromMemory("gui/bench.agui", bytes.data(), bytes.size());
    CGuiPresentation* screen = gui.FindPresentation("bench");
    if (!screen)
    {
        state.SkipWithError("the presentation did not load");
        CQZGui::SetInstance(nullptr);
        return;
    }
    screen->SetRunning(true);
    gui.Update(0.016f);
    // Waits for the update that Update began, so the first Render works on finished state.
    gui.FinishUpdate();
    gui.Render(); // the first apply makes the render data
    for (auto _ : state)
        gui.Render();
    // Reports how many models and texts the screen really holds. It should read 200, and a lower
    // number means the apply was measured on less work than the engine submission.
    state.counters["items"] = double(screen->GetModelData().size() + screen->GetTextItems().size());
    CQZGui::SetInstance(nullptr);
}
BENCHMARK(BM_ApplyPresentationOf200Items)->Unit(benchmark::kMicrosecond);

// A minimal block type with an empty Bind, so the engine side measures submission and no drawing.
// TakeIndex gives it the index by which the pass's fill list is sized below.
class CBenchType : public NGraphicsEngine::CRenderBlockType
{
public:
    CBenchType() : CRenderBlockType("UiApplyBenchKind") { TakeIndex(); }
    using NGraphicsEngine::CRenderBlockType::CreateRenderBlock;
    // Returns null because this benchmark makes its block directly on the stack.
    NGraphicsEngine::IRenderBlock* CreateRenderBlock() override { return nullptr; }
    void Bind(NGraphicsEngine::SPassContext&) override {}
};

// Supplies a type and nothing else, as Setup and Draw do no work. It keeps a reference to that
// type, so the type must be declared before the block and outlive it.
class CBenchBlock : public NGraphicsEngine::IRenderBlock
{
public:
    explicit CBenchBlock(CBenchType& type) : m_type(type) {}
    NGraphicsEngine::IRenderBlockType* GetType() const override { return &m_type; }
    void Setup(NGraphicsEngine::SPassContext&) override {}
    void Draw(NGraphicsEngine::SPassContext&, NGraphicsEngine::CRenderBlockInstance&) override {}

private:
    CBenchType& m_type;
};

// Ready instances into a pass's list, as the engine's own submitters fill
// theirs every frame.
void BM_EngineSubmitOf200Instances(benchmark::State& state)
{
    CBenchType type;
    CBenchBlock block(type);
    NGraphicsEngine::CRenderPass pass(1);
    // Makes room for all 200 instances of this type ahead of the first AddInstance, so the growth
    // is not part of the timed loop.
    pass.GetFillList().IncreaseSize(type.GetIndex(), kModels + kTexts);
    // Sized once and never grown, because each instance is given the address of its record and a
    // reallocation would leave those pointers dangling.
    std::vector<NGraphicsEngine::SRenderInstanceData> data(kModels + kTexts);
    std::vector<NGraphicsEngine::CRenderBlockInstance*> instances;
    for (NGraphicsEngine::SRenderInstanceData& record : data)
    {
        NGraphicsEngine::CRenderBlockInstance* instance = NGraphicsEngine::CRenderBlockInstance::Create();
        instance->SetRenderBlock(&block);
        instance->SetRenderData(&record);
        instances.push_back(instance);
    }
    for (auto _ : state)
    {
        // Resets the counts so that each pass again adds 200 instances to an empty list. Without
        // it the list would run past the room made above.
        pass.GetFillList().ClearCounts();
        for (NGraphicsEngine::CRenderBlockInstance* instance : instances)
            pass.AddInstance(instance, false, false);
        benchmark::ClobberMemory();
    }
    // The instances point at the local block and records, so their release is queued and flushed
    // here while those are still in scope.
    for (NGraphicsEngine::CRenderBlockInstance* instance : instances)
        NGraphicsEngine::QueueInstanceRelease(instance);
    NGraphicsEngine::FlushInstanceReleases();
    NGraphicsEngine::FlushInstanceReleases();
}
BENCHMARK(BM_EngineSubmitOf200Instances)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    // The pair is given by registered benchmark names, so renaming either function means changing
    // its string here too.
    return NBench::RunWithRatios(argc, argv,
                                 {{"BM_ApplyPresentationOf200Items", "BM_EngineSubmitOf200Instances"}});
}
