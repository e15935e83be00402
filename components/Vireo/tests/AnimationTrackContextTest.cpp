#include "KernelFakes.h"
#include "VireoTestSupport.h"

#include "Kernel/VRAnimationTrackContext.h"
#include "Kernel/VRAttributeMap.h"
#include "Kernel/VRAttributeNames.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VREvent.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRNodeState.h"
#include "Kernel/VRPresentation.h"
#include "Kernel/VRSceneGraphContext.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Vireo;
using VireoTest::Key;

namespace
{
using TFloats = std::vector<float>;

// A two-key track from a to b over [t0, t1], with straight control values.
struct SLine
{
    int32_t t0;
    int32_t t1;
    float a;
    float b;
};
} // namespace

// Ends the context in storage the fixture owns and fills it with a pattern,
// so that a later call through a stale pointer to it crashes at once.
struct SAnimationContextPoisoningDelete
{
    void operator()(CAnimationTrackContext* context) const
    {
        std::destroy_at(context);
        std::memset(static_cast<void*>(context), 0xdd, sizeof(CAnimationTrackContext));
    }
};

// The host's order: the kernel, the scene graph context, the animation
// track context, then the presentation. The root scene's own clock runs
// 1000 ms behind the kernel's.
class AnimationTrackContextTest : public VireoTest::CPoolChecked
{
protected:
    static constexpr int32_t kSceneStart = 1000;

    AnimationTrackContextTest()
        : m_Kernel(std::make_unique<CKernel>()),
          m_SceneGraph(std::make_unique<CSceneGraphContext>(m_Kernel.get())),
          m_Animation(std::construct_at(reinterpret_cast<CAnimationTrackContext*>(m_AnimationStorage),
                                        m_Kernel.get())),
          m_Importer(m_Kernel.get(), &m_Log,
                     {{-1, "scene", "root"},
                      {0, "model", "box"},
                      {0, "component", "clip"},
                      {2, "model", "inner"},
                      {2, "group", "holder"},
                      {4, "component", "sub"},
                      {5, "model", "leaf"}})
    {
        m_Presentation = m_Kernel->CreatePresentation("menu");
        EXPECT_TRUE(m_Kernel->StreamPresentation("menu", &m_Importer, m_Presentation, false));
        // A time context's clock: the kernel's time plus its offset. The
        // nested ones run with the scene unless a test moves them.
        const INT32 offset = -kSceneStart;
        for (const char* name : {"root", "clip", "sub"})
            Element(name)->SetLong(Key("offset"), &offset);
        for (const char* name : {"box", "inner", "leaf"})
            SetVector(name, "position", 0, 0, 0);
        Frame(0);
        EXPECT_EQ(LocalTime("root"), 0);
    }
    ~AnimationTrackContextTest() override
    {
        if (m_Presentation)
            m_Kernel->DeletePresentation(m_Presentation);
        m_Animation.reset();
        m_SceneGraph.reset();
        m_Kernel.reset();
    }

    CElement* Element(const char* name) const { return m_Kernel->GetElement(m_Importer[name]); }
    CAnimationTrackContextData* Data() const
    {
        return static_cast<CAnimationTrackContextData*>(
            m_Presentation->GetData(CAnimationTrackContextData::kKey));
    }

    void SetVector(const char* name, const char* attribute, float x, float y, float z)
    {
        const float value[4] = {x, y, z, 0};
        Element(name)->SetVector4(Key(attribute), value);
    }
    // Writes that the context must hear run inside the presentation's focus.
    void SetVectorInFocus(const char* name, const char* attribute, float x, float y, float z)
    {
        m_Kernel->PushFocus(m_Presentation);
        SetVector(name, attribute, x, y, z);
        m_Kernel->PopFocus();
    }
    TFloats Vector(const char* name, const char* attribute) const
    {
        float value[4] = {};
        Element(name)->GetVector4(Key(attribute), value, 1, nullptr);
        return {value[0], value[1], value[2]};
    }

    ELEMENTREF Track(const SLine& line)
    {
        CElement* track = m_Kernel->GetElementHub()->CreateElement("animationtrack", m_Presentation->GetId());
        const int32_t times[2] = {line.t0, line.t1};
        const float values[2] = {line.a, line.b};
        const float c1 = line.a + (line.b - line.a) / 3;
        const float c2 = line.a + 2 * (line.b - line.a) / 3;
        const INT32 count = 2;
        track->SetLong(Key("atkeycount"), &count);
        track->GetAttributeMap()->SetLongArray(Key("atkeytime"), times, 2, true);
        track->SetFloatArray(Key("atkeyvalue"), values, 2);
        track->SetFloatArray(Key("atkeyc1"), &c1, 1);
        track->SetFloatArray(Key("atkeyc2"), &c2, 1);
        return track->GetId();
    }

    // Raises an event at the target and has it processed at once.
    void Raise(const char* name, const char* target, const char* param1,
               const std::vector<ELEMENTREF>& tracks, const char* eventClass = "animateevent")
    {
        CElement* event =
            CreateElementOfClass(m_Kernel->GetElementHub(), nullptr, -1, HashAttributeName(eventClass));
        ASSERT_NE(event, nullptr);
        SetEventName(event, name);
        SetEventTarget(event, m_Importer[target]);
        if (param1)
        {
            const TString property(param1);
            event->SetString(Key("param1"), &property);
        }
        if (!tracks.empty())
            event->SetElementRefArray(Key("tracksarray"), tracks.data(), int32_t(tracks.size()));
        // Processing deletes it unless it asks to be kept.
        const ELEMENTREF reference = event->GetId();
        m_Kernel->ProcessEvent(reference);
        m_Kernel->DeleteElement(reference);
    }
    void Animate(const char* target, const char* property, const std::vector<ELEMENTREF>& tracks)
    {
        Raise("animate", target, property, tracks);
    }

    // Frame at this much time after the scene's start.
    void Frame(int32_t sceneTime) { m_Kernel->Update(kSceneStart + sceneTime, nullptr); }

    int32_t LocalTime(const char* name) const
    {
        uint32_t time = 0xDEAD;
        Element(name)->GetLong(Key("time"), &time, 1, nullptr);
        return int32_t(time);
    }

    size_t EntriesOf(const char* name) const { return Data()->m_Tracks.count(m_Importer[name]); }

    VireoTest::TKernelLog m_Log;
    std::unique_ptr<CKernel> m_Kernel;
    std::unique_ptr<CSceneGraphContext> m_SceneGraph;
    alignas(CAnimationTrackContext) std::byte m_AnimationStorage[sizeof(CAnimationTrackContext)];
    std::unique_ptr<CAnimationTrackContext, SAnimationContextPoisoningDelete> m_Animation;
    VireoTest::CFakeImporter m_Importer;
    CPresentation* m_Presentation = nullptr;
};

TEST_F(AnimationTrackContextTest, BezierPositionTrackOverSixtyFrames)
{
    ASSERT_NE(Data(), nullptr);
    SetVector("box", "position", 3, 0, -2);
    Animate("box", "position", {Track({0, 1000, 7, 7}), Track({0, 1000, 0, 10})});
    ASSERT_EQ(EntriesOf("box"), 2u);

    // Sixty frames of 1/60 s across the keys, on the scene's own clock.
    float previous = -1.0f;
    for (int32_t frame = 0; frame <= 60; ++frame)
    {
        const int32_t sceneTime = frame * 1000 / 60;
        Frame(sceneTime);
        ASSERT_EQ(LocalTime("root"), sceneTime);
        const TFloats position = Vector("box", "position");
        SCOPED_TRACE(frame);
        EXPECT_FLOAT_EQ(position[0], 7.0f);
        EXPECT_NEAR(position[1], sceneTime / 100.0f, 1e-4f);
        EXPECT_FLOAT_EQ(position[2], -2.0f); // no track for z
        EXPECT_GT(position[1], previous);
        previous = position[1];
        if (frame == 30)
        {
            EXPECT_FLOAT_EQ(position[1], 5.0f);
        }
    }
    EXPECT_FLOAT_EQ(Vector("box", "position")[1], 10.0f);
    Frame(1500);
    EXPECT_EQ(Vector("box", "position"), (TFloats{7, 10, -2}));
    // Reaching the last key does not end a track.
    EXPECT_EQ(EntriesOf("box"), 2u);
}

TEST_F(AnimationTrackContextTest, TracksRunOnTheNearestTimeContext)
{
    // The clip runs 200 ms behind the scene.
    const INT32 late = -kSceneStart - 200;
    Element("clip")->SetLong(Key("offset"), &late);
    Animate("inner", "position", {Track({0, 1000, 0, 0}), Track({0, 1000, 0, 10})});
    Frame(200);
    EXPECT_EQ(LocalTime("clip"), 0);
    EXPECT_FLOAT_EQ(Vector("inner", "position")[1], 0.0f);
    Frame(700);
    EXPECT_EQ(LocalTime("clip"), 500);
    EXPECT_FLOAT_EQ(Vector("inner", "position")[1], 5.0f);

    // Inactive targets are skipped and kept.
    const BOOLEAN off = 0;
    Element("inner")->SetBool(Key("active"), &off);
    Frame(1200);
    EXPECT_FLOAT_EQ(Vector("inner", "position")[1], 5.0f);
    EXPECT_EQ(EntriesOf("inner"), 2u);
}

TEST_F(AnimationTrackContextTest, TargetsOutsideATimeContextAreSkipped)
{
    // The root scene itself has no time context above it.
    SetVector("root", "position", 1, 1, 1);
    Animate("root", "position", {Track({0, 1000, 0, 10})});
    Frame(500);
    EXPECT_EQ(Vector("root", "position"), (TFloats{1, 1, 1}));
    EXPECT_EQ(EntriesOf("root"), 1u);
}

TEST_F(AnimationTrackContextTest, LaterAnimationsApplyLast)
{
    Animate("box", "position", {Track({0, 1000, 0, 0}), Track({0, 1000, 1, 1})});
    Animate("box", "position", {Track({0, 1000, 0, 0}), Track({0, 1000, 2, 2})});
    EXPECT_EQ(EntriesOf("box"), 4u);
    Frame(100);
    EXPECT_FLOAT_EQ(Vector("box", "position")[1], 2.0f);
}

TEST_F(AnimationTrackContextTest, IgnoredAnimateEvents)
{
    const ELEMENTREF track = Track({0, 1000, 0, 10});
    Raise("animated", "box", "position", {track}); // another name
    Animate("box", "position", {});                // no tracks
    EXPECT_EQ(EntriesOf("box"), 0u);

    // A plain event carrying the track list by name works like an "animateevent".
    Raise("animate", "box", "position", {track}, "event");
    EXPECT_EQ(EntriesOf("box"), 1u);
}

TEST_F(AnimationTrackContextTest, OpacityTrackKeepsWritingAndClearsCachedOpacity)
{
    Animate("holder", "opacity", {Track({0, 100, 100, 50})});
    Frame(0);
    EXPECT_FLOAT_EQ(GetGlobalOpacity(Element("leaf")), 100.0f);
    for (int32_t time : {200, 300})
    {
        // Something else writes the opacity between updates; the track wins.
        const FLOAT other = 80.0f;
        Element("holder")->SetFloat(Key("opacity"), &other);
        Frame(time);
        float opacity = 0.0f;
        Element("holder")->GetFloat(Key("opacity"), &opacity, 1, nullptr);
        EXPECT_FLOAT_EQ(opacity, 50.0f);
        EXPECT_FLOAT_EQ(GetGlobalOpacity(Element("leaf")), 50.0f);
    }
}

TEST_F(AnimationTrackContextTest, SlideChangeStopsTracksBelowTheTarget)
{
    for (const char* name : {"clip", "inner", "holder", "sub", "leaf", "box"})
        Animate(name, "opacity", {Track({0, 100, 0, 100})});
    Raise("onslidechange", "clip", nullptr, {}, "event");
    // The clip keeps its own; below a nested time context only its own go.
    EXPECT_EQ(EntriesOf("clip"), 1u);
    EXPECT_EQ(EntriesOf("inner"), 0u);
    EXPECT_EQ(EntriesOf("holder"), 0u);
    EXPECT_EQ(EntriesOf("sub"), 0u);
    EXPECT_EQ(EntriesOf("leaf"), 1u);
    EXPECT_EQ(EntriesOf("box"), 1u);
}

TEST_F(AnimationTrackContextTest, VelocityMovesAtTheStatedSpeed)
{
    SetVector("box", "position", 0, 1, 0);
    SetVector("box", "rotation", 0, 0, 0);
    Frame(0);
    SetVectorInFocus("box", "positionvelocity", 0, 10, 0);
    SetVectorInFocus("box", "rotationvelocity", 0, 0, 90);
    ASSERT_EQ(Data()->m_Velocities.size(), 1u);
    EXPECT_EQ(Data()->m_Velocities.begin()->second.size(), 2u);

    Frame(500);
    EXPECT_EQ(Vector("box", "position"), (TFloats{0, 6, 0}));
    EXPECT_FLOAT_EQ(Vector("box", "rotation")[2], 0.5f * 90 * 0.0174532924f);
    // Ten units a second, whatever the frame length.
    for (int32_t time = 516; time <= 1500; time += 16)
        Frame(time);
    Frame(1500);
    EXPECT_NEAR(Vector("box", "position")[1], 16.0f, 1e-3f);

    SetVectorInFocus("box", "positionvelocity", 0, 0, 0);
    EXPECT_EQ(Data()->m_Velocities.begin()->second.size(), 1u);
    SetVectorInFocus("box", "rotationvelocity", 0, 0, 0);
    EXPECT_TRUE(Data()->m_Velocities.empty());
    Frame(2000);
    EXPECT_NEAR(Vector("box", "position")[1], 16.0f, 1e-3f);
}

TEST_F(AnimationTrackContextTest, ComponentVelocityIsRecordedOnce)
{
    SetVectorInFocus("clip", "positionvelocity", 1, 0, 0);
    ASSERT_EQ(Data()->m_Velocities.size(), 1u);
    EXPECT_EQ(Data()->m_Velocities.begin()->second, (CAnimationTrackContext::TAttributeSet{12}));
}

TEST_F(AnimationTrackContextTest, DeletedElementsLeaveTheTables)
{
    const ELEMENTREF first = Track({0, 1000, 0, 10});
    const ELEMENTREF second = Track({0, 1000, 0, 20});
    Animate("box", "position", {first, second});
    Animate("inner", "position", {first});
    SetVectorInFocus("inner", "positionvelocity", 1, 0, 0);

    m_Kernel->DeleteElement(first);
    EXPECT_EQ(EntriesOf("box"), 1u);
    EXPECT_EQ(EntriesOf("inner"), 0u);
    Frame(500);
    EXPECT_FLOAT_EQ(Vector("box", "position")[1], 10.0f); // the second track, component 1

    const ELEMENTREF inner = m_Importer["inner"];
    m_Kernel->DeleteElement(inner);
    EXPECT_TRUE(Data()->m_Velocities.empty());
    m_Kernel->DeleteElement(m_Importer["box"]);
    EXPECT_TRUE(Data()->m_Tracks.empty());
    Frame(600);
}

// A listener that deletes the animated element from inside the update.
TEST_F(AnimationTrackContextTest, DeletionDuringTheUpdateIsSafe)
{
    struct SDeleter
    {
        CKernel* m_Kernel;
        ELEMENTREF m_Victim;
        static void OnWrite(CElement*, const uint32_t*, void* user)
        {
            auto* self = static_cast<SDeleter*>(user);
            self->m_Kernel->DeleteElement(self->m_Victim);
        }
    };
    const ELEMENTREF track = Track({0, 1000, 0, 10});
    Animate("box", "position", {track, track, track});
    Animate("inner", "position", {track});
    SDeleter deleter{m_Kernel.get(), track};
    CElementAttributeTrigger listener{&SDeleter::OnWrite, &deleter};
    const uint32_t modelKey = NClassName::k_model;
    const uint32_t position = 17;
    m_Kernel->GetElementHub()->RegisterTrigger(&modelKey, &position, &listener);
    Frame(500);
    m_Kernel->GetElementHub()->RemoveAttributeListener(&modelKey, &position, &listener);
    EXPECT_TRUE(Data()->m_Tracks.empty());
    EXPECT_EQ(Vector("box", "position"), (TFloats{5, 0, 0}));
}

TEST_F(AnimationTrackContextTest, DataOutlivesTheContext)
{
    Animate("box", "position", {Track({0, 1000, 0, 10})});
    ASSERT_EQ(EntriesOf("box"), 1u);
    m_Kernel->RemovePresentation(m_Presentation);
    // The fixture poisons the ended context: a call into it crashes.
    m_Animation.reset();
    ASSERT_NE(Data(), nullptr) << "the presentation keeps its data";
    // Neither deleting elements nor the data's own destructor may reach the
    // ended context.
    m_Kernel->DeleteElement(m_Importer["box"]);
    m_Kernel->DeletePresentation(m_Presentation);
    m_Presentation = nullptr;
}
