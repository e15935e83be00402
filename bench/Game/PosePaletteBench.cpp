// One frame of 100 characters (72 bones, four layers of two tracks each):
// the pose producers' UpdatePose and their skinning palettes, beside a plain
// loop that samples the same keys with the same weights into flat arrays and
// builds the palettes with a bare matrix loop. BM_FrameRatio prints both
// frame times and their ratio (goal: at most 1.5).
#include "Base/Matrix.h"
#include "Base/Stream.h"
#include "Game/Animation/Animation.h"
#include "Game/Animation/AnimationInstance.h"
#include "Game/Animation/PoseProducer.h"
#include "Game/Animation/Skeleton.h"
#include "Graphics/RenderBlockInstance.h"
#include "platform/Animation/AnimatedSkeleton.h"
#include "platform/Animation/AnimationBinding.h"
#include "platform/Animation/AnimationClip.h"
#include "platform/Animation/AnimationFile.h"
#include "platform/Animation/Skeleton.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace NAnimationSystem;
using NPlatform::SQsTransform;

namespace
{
constexpr int kCharacters = 100;
constexpr int kBones = 72;
constexpr int kLayers = 4;
// 100 characters with 4 * 2 tracks of 72 bones make 57,600 bone samples a frame, on both sides of
// the comparison.
constexpr int kTracksPerLayer = 2;
constexpr int kFrames = 30;
constexpr float kStep = 1.0f / 30.0f;

// Used for the skeleton's bones and for the clips' track names alike, so the two always agree.
std::string BoneName(int bone) { return "bone" + std::to_string(bone); }

// Writes the container to bytes and loads it back through the resource's own Load, so the
// benchmark runs on what a real load produces. Returns null if Load fails.
template <class T> std::shared_ptr<T> LoadBench(const NPlatform::SAnimContainer& container)
{
    std::string error;
    const std::vector<uint8_t> bytes = NPlatform::WriteAnimContainer(container, error);
    NLibrary::CRamStream stream(static_cast<const void*>(bytes.data()), bytes.size(), "bench");
    auto resource = std::make_shared<T>();
    return resource->Load(stream) ? resource : nullptr;
}

std::shared_ptr<ISkeleton> BenchSkeleton()
{
    auto skeleton = std::make_shared<NPlatform::SAnimSkeleton>();
    skeleton->name = "bench";
    for (int bone = 0; bone < kBones; ++bone)
    {
        skeleton->boneNames.push_back(BoneName(bone));
        // A binary tree: bones 1 and 2 hang on bone 0, and bone 71 on bone 35. A parent always has
        // a lower index than its children, which the single forward pass in SPlainWorld::Frame
        // depends on.
        skeleton->parents.push_back(static_cast<int16_t>(bone == 0 ? -1 : (bone - 1) / 2));
        SQsTransform reference;
        reference.translation = {0.0f, bone ? 0.2f : 0.0f, 0.05f};
        skeleton->referencePose.push_back(reference);
    }
    NPlatform::SAnimContainer container;
    container.skeletons.push_back(skeleton);
    return LoadBench<ISkeleton>(container);
}

// Every bone swinging about its own axis at its own pace.
std::shared_ptr<IAnimation> BenchClip(int seed)
{
    auto clip = std::make_shared<NPlatform::SAnimClip>();
    clip->name = "clip" + std::to_string(seed);
    clip->duration = 1.0f;
    clip->trackCount = kBones;
    clip->frameCount = kFrames;
    // Keys are stored frame by frame with all bones of a frame together, so the frame loop has to
    // be the outer one. 30 * 72 makes 2,160 keys.
    for (int frame = 0; frame < kFrames; ++frame)
        for (int bone = 0; bone < kBones; ++bone)
        {
            // At most 0.3 radians either way. Adding bone and seed shifts the phase, so
            // neighbouring bones and different clips are not in the same pose.
            const float angle = 0.3f * std::sin(0.2f * float(frame + bone + seed));
            SQsTransform key;
            key.translation = {0.01f * float(seed), bone ? 0.2f : 0.0f, 0.05f};
            // A unit quaternion for a turn about x, hence the half angle in both terms.
            key.rotation = {std::sin(angle / 2), 0.0f, 0.0f, std::cos(angle / 2)};
            clip->keys.push_back(key);
        }
    for (int bone = 0; bone < kBones; ++bone)
        clip->annotationNames.push_back(BoneName(bone));
    auto binding = std::make_shared<NPlatform::SAnimBinding>();
    binding->animation = clip;
    // -1 for every track means the binding gives no bone index, which leaves the track names above
    // as the only link between a track and its bone.
    binding->trackToBone.assign(kBones, -1);
    NPlatform::SAnimContainer container;
    container.animations.push_back(clip);
    container.bindings.push_back(binding);
    return LoadBench<IAnimation>(container);
}

struct SCharacter
{
    std::shared_ptr<IPoseProducer> producer;
    std::vector<std::shared_ptr<IAnimationInstance>> tracks; // layer-major
    // Sized once up front. EngineFrame queues a raw pointer into it, so it must not be resized
    // until the jobs have finished.
    std::vector<NGraphicsEngine::SBoneMatrix> palette = std::vector<NGraphicsEngine::SBoneMatrix>(kBones);
};

struct SBenchWorld
{
    std::shared_ptr<ISkeleton> skeleton = BenchSkeleton();
    std::vector<std::shared_ptr<IAnimation>> clips;
    std::vector<SCharacter> characters;

    SBenchWorld()
    {
        // Eight clips, one for each layer and track, shared by all characters; producers, blenders
        // and tracks are made per character.
        for (int i = 0; i < kLayers * kTracksPerLayer; ++i)
            clips.push_back(BenchClip(i));
        characters.resize(kCharacters);
        for (SCharacter& character : characters)
        {
            character.producer = IPoseProducer::Create(skeleton);
            for (int layer = 0; layer < kLayers; ++layer)
            {
                auto blender = IBlender::Create(skeleton);
                for (int t = 0; t < kTracksPerLayer; ++t)
                {
                    // Layer 3, track 1 uses clip 3 * 2 + 1 = 7. The plain loop picks its clips
                    // with the same formula.
                    auto track =
                        std::make_shared<IAnimationInstance>(clips[size_t(layer * kTracksPerLayer + t)]);
                    track->MapToSkeleton(skeleton);
                    track->GetLoopHelper().SetMode(0);
                    // 0.7 for the first track and 0.3 for the second, repeated in
                    // SPlainWorld::Frame; both places must agree or the two sides blend different
                    // poses.
                    track->GetControl().SetMasterWeight(t ? 0.3f : 0.7f);
                    blender->AddSampler(std::make_shared<ISampler>(skeleton, track));
                    character.tracks.push_back(track);
                }
                character.producer->AddLayer(blender);
            }
        }
    }

    // Updates every pose and queues its palette, then starts the jobs and waits for them. The
    // palettes are complete only after the last call, so a measured frame has to include it.
    void EngineFrame()
    {
        for (SCharacter& character : characters)
        {
            character.producer->UpdatePose(kStep);
            character.producer->QueueSkinningPalette(character.palette.data());
        }
        StartSkinningPaletteJobs();
        FinishSkinningPaletteJobs();
    }
};

// The same work without the engine's objects: flat arrays and bare loops.
struct SPlainWorld
{
    // Borrows the skeleton and clips of the engine's world, which therefore has to outlive this
    // object.
    const SBenchWorld& source;
    std::vector<float> times = std::vector<float>(kCharacters * kLayers * kTracksPerLayer, 0.0f);
    // The scratch arrays are shared by all characters and kept between frames, so the plain loop
    // does not pay for allocating them each time.
    std::vector<SQsTransform> samples = std::vector<SQsTransform>(kBones);
    std::vector<SQsTransform> below = std::vector<SQsTransform>(kBones);
    std::vector<SQsTransform> sum = std::vector<SQsTransform>(kBones);
    std::vector<SQsTransform> model = std::vector<SQsTransform>(kBones);
    std::vector<NGraphicsEngine::SBoneMatrix> palette = std::vector<NGraphicsEngine::SBoneMatrix>(kBones);

    explicit SPlainWorld(const SBenchWorld& world) : source(world) {}

    void Frame()
    {
        const NPlatform::SAnimSkeleton& rig = *source.skeleton->GetSkeleton();
        const std::vector<CMatrix4f>& inverseBind = source.skeleton->GetInverseBindMatrices();
        for (int c = 0; c < kCharacters; ++c)
        {
            // Every character starts from the reference pose; the copy reuses the memory already
            // held.
            below = rig.referencePose;
            for (int layer = 0; layer < kLayers; ++layer)
            {
                NPlatform::ClearForBlending(sum);
                for (int t = 0; t < kTracksPerLayer; ++t)
                {
                    // Each character has its own time for every track. Character 1, layer 2, track
                    // 1 is entry (1 * 4 + 2) * 2 + 1 = 13.
                    float& time = times[size_t((c * kLayers + layer) * kTracksPerLayer + t)];
                    // Wraps at the clip length of one second: 0.99 goes to about 0.023.
                    time = std::fmod(time + kStep, 1.0f);
                    source.clips[size_t(layer * kTracksPerLayer + t)]->GetClip().SampleTracks(time, samples);
                    const float weight = t ? 0.3f : 0.7f;
                    for (int b = 0; b < kBones; ++b)
                        NPlatform::AccumulateBoneTransform(sum[size_t(b)], samples[size_t(b)], weight);
                }
                // A weighted sum of unit quaternions is generally shorter than 1 and has to be
                // brought back to unit length before it can rotate anything. The translations need
                // no such step, because the weights add up to 1.
                for (int b = 0; b < kBones; ++b)
                    sum[size_t(b)].rotation = NPlatform::NormalizeQuat(sum[size_t(b)].rotation);
                // The weights of a layer sum to 1, so it replaces the layers under it completely.
                // Swapping passes the result on without a copy, and the old contents are cleared
                // at the start of the next layer.
                below.swap(sum);
            }
            for (int b = 0; b < kBones; ++b)
            {
                const int parent = rig.parents[size_t(b)];
                // One pass in index order is enough, because the parent's model transform has
                // already been computed.
                model[size_t(b)] = parent < 0 ? below[size_t(b)]
                                              : NPlatform::Multiply(model[size_t(parent)], below[size_t(b)]);
                const SQsTransform& m = model[size_t(b)];
                // The rotated unit axes are the rows of the rotation matrix. The translation goes
                // into the fourth row, so a point is multiplied from the left as a row vector.
                const NPlatform::SAnimVec3 axes[3] = {NPlatform::Rotate(m.rotation, {1, 0, 0}),
                                                      NPlatform::Rotate(m.rotation, {0, 1, 0}),
                                                      NPlatform::Rotate(m.rotation, {0, 0, 1})};
                const float rows[4][4] = {{axes[0].x, axes[0].y, axes[0].z, 0},
                                          {axes[1].x, axes[1].y, axes[1].z, 0},
                                          {axes[2].x, axes[2].y, axes[2].z, 0},
                                          {m.translation.x, m.translation.y, m.translation.z, 1}};
                const auto& ib = inverseBind[size_t(b)].m;
                // Computes inverse bind times model and stores it transposed: element [i][j] is
                // row j, column i of the product. Only three rows are kept, since the fourth
                // column of the model matrix is just 0, 0, 0, 1.
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 4; ++j)
                        palette[size_t(b)].m[i][j] = ib[j][0] * rows[0][i] + ib[j][1] * rows[1][i] +
                                                     ib[j][2] * rows[2][i] + ib[j][3] * rows[3][i];
            }
            // Inside the character loop because the single palette is overwritten by the next
            // character; the compiler must not drop the earlier ones as unused.
            benchmark::DoNotOptimize(palette.data());
        }
    }
};

void BM_PoseProducerFrame(benchmark::State& state)
{
    SBenchWorld world;
    for (auto _ : state)
        world.EngineFrame();
    state.SetItemsProcessed(int64_t(state.iterations()) * kCharacters);
}
BENCHMARK(BM_PoseProducerFrame)->Unit(benchmark::kMillisecond);

void BM_PlainLoopFrame(benchmark::State& state)
{
    // A whole engine world is built here too, outside the timed loop, just to supply the skeleton
    // and the clips.
    SBenchWorld world;
    SPlainWorld plain(world);
    for (auto _ : state)
        plain.Frame();
    state.SetItemsProcessed(int64_t(state.iterations()) * kCharacters);
}
BENCHMARK(BM_PlainLoopFrame)->Unit(benchmark::kMillisecond);

// Averages over a run of frames to even out clock noise; the number of frames must not be 0.
template <class TFrame> double MillisecondsPerFrame(TFrame frame, int frames)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
        frame();
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / frames;
}

void BM_FrameRatio(benchmark::State& state)
{
    SBenchWorld world;
    SPlainWorld plain(world);
    double engine = 0.0, reference = 0.0;
    for (auto _ : state)
    {
        // Both sides run 20 frames in the same pass, so they are measured under similar
        // conditions. Each pass overwrites the last, so the figures reported come from the final
        // one and the earlier passes serve as warm-up.
        engine = MillisecondsPerFrame([&world] { world.EngineFrame(); }, 20);
        reference = MillisecondsPerFrame([&plain] { plain.Frame(); }, 20);
    }
    const double ratio = reference > 0.0 ? engine / reference : 0.0;
    state.counters["engine_ms"] = engine;
    state.counters["plain_ms"] = reference;
    state.counters["ratio"] = ratio;
    std::printf("pose frame %.3f ms, plain loop %.3f ms, ratio %.2f (goal <= 1.5)\n", engine, reference,
                ratio);
}
// A fixed count keeps the run short, since each pass already covers 40 frames.
BENCHMARK(BM_FrameRatio)->Iterations(3)->Unit(benchmark::kMillisecond);
} // namespace
