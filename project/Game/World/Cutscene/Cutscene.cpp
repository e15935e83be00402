/*
 * Loads a cutscene from a property tree and plays its tracks against one shared clock.
 * CreateResource goes through the manager, which reads the file and calls Load; Load makes the
 * tracks first and then the links between them. Play starts the tracks and swaps in the cutscene's
 * look, Update advances the clock once no track is still preparing, and Stop ends the tracks and
 * puts the earlier look back. The world matrix is kept together with its predecessor, so both have
 * to be set alike whenever the cutscene jumps to a new place.
 */
#include "Game/World/Cutscene/Cutscene.h"

#include "Base/Debug.h"
#include "Base/Geometry.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Base/Stream.h"
#include "Game/World/Cutscene/CutsceneManager.h"
#include "Graphics/CameraManager.h"
#include "Graphics/PrimitiveRenderer.h"
#include "Graphics/RenderEngine.h"
#include "System/Landscape/LandscapeManager.h"

#include <cstdio>
#include <cstring>

namespace NCutscene
{
namespace
{
uint32_t CutsceneKey(const char* name) { return CPropertyContainer::MakeKey(name); }

NGraphicsEngine::CPostEffectsManager* CutscenePostEffects()
{
    NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    return engine ? engine->GetPostEffectsManager() : nullptr;
}

// Children "track_0", "track_1", ... up to the first that is missing or no
// container.
template <class TVisit> void ForEachNumberedTrack(const CPropertyContainer& parent, TVisit visit)
{
    for (int i = 0;; ++i)
    {
        // The longest name, "track_" with a ten-digit number, takes 17 bytes with its terminator,
        // so it is not cut short.
        char name[32];
        std::snprintf(name, sizeof(name), "track_%d", i);
        const uint32_t key = CutsceneKey(name);
        // Numbering has to run without gaps: with track_0, track_1 and track_3 present, the visit
        // ends after track_1.
        if (parent.GetEntryKind(key) != CPropertyContainer::kEntryChild)
            return;
        visit(i, parent.GetChild(key));
    }
}
} // namespace

CCutscene::CCutscene()
    : m_postEffects(std::make_unique<NGraphicsEngine::SPostEffectSettings>()),
      m_withdrawnPostEffects(std::make_unique<NGraphicsEngine::SPostEffectSettings>())
{
    // Until a file or a caller gives a world matrix, the cutscene stands at the active camera's
    // position. Only the translation is taken, not the camera's rotation.
    if (const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance())
    {
        const CVector3f position = cameras->GetActiveCamera().world.GetTranslation();
        m_world.m[3][0] = position.x;
        m_world.m[3][1] = position.y;
        m_world.m[3][2] = position.z;
    }
    m_previousWorld = m_world;
}

// Defined here because the header only forward-declares SPostEffectSettings, and unique_ptr needs
// the complete type to delete it.
CCutscene::~CCutscene() = default;

std::shared_ptr<IResource> CCutscene::CreateResource(const std::string& name, const void* data, uint32_t size)
{
    // The data is wrapped in a memory stream and handed to the manager, which may answer with a
    // cutscene it already holds under that name instead of reading the data.
    PROFILE_SCOPE("CCutscene::CreateResource", "GAME");
    CCutsceneManager* manager = CCutsceneManager::GetInstance();
    if (!manager)
        return nullptr;
    NLibrary::CRamStream stream(data, size, name);
    return manager->LoadCutscene(stream, name);
}

void CCutscene::Load(const CPropertyContainer& root)
{
    // Destroying the old tracks also drops their links, which are raw pointers to tracks in this
    // same list.
    m_tracks.clear();
    CMatrix4f world;
    // Both matrices get the loaded value, so the previous one does not still point at the camera
    // position from the constructor.
    if (root.GetMatrix(CutsceneKey("world"), world))
        m_world = m_previousWorld = world;
    m_preloadEventName.clear();
    root.GetString(CutsceneKey("preload_event"), m_preloadEventName);
    m_preloadEvent = CSendEvent();
    m_preloadEvent.Parse(m_preloadEventName.c_str());
    // Only the float inside the "duration" container counts.
    const uint32_t durationKey = CutsceneKey("duration");
    if (root.GetEntryKind(durationKey) == CPropertyContainer::kEntryChild)
        root.GetChild(durationKey).GetFloat(durationKey, m_duration);
    // Tracks come before links, because a link names its two ends by position in m_tracks.
    const uint32_t tracksKey = CutsceneKey("tracks");
    if (root.GetEntryKind(tracksKey) == CPropertyContainer::kEntryChild)
        ReadTracks(root.GetChild(tracksKey));
    const uint32_t linksKey = CutsceneKey("track_links");
    if (root.GetEntryKind(linksKey) == CPropertyContainer::kEntryChild)
        ReadLinks(root.GetChild(linksKey));
}

void CCutscene::ReadTracks(const CPropertyContainer& tracks)
{
    CCutsceneManager* manager = CCutsceneManager::GetInstance();
    if (!manager)
        return;
    ForEachNumberedTrack(tracks, [&](int, const CPropertyContainer& node) {
        std::string kind;
        node.GetString(CutsceneKey("_class"), kind);
        // The kind has to be registered with the manager before the cutscene loads; an unknown
        // kind yields null and adds no track.
        std::unique_ptr<CCutsceneTrack> track = manager->CreateTrack(kind, *this);
        if (!track)
            return;
        track->Load(node);
        // The owner is filled in only after the track's Load, so a track that needs its cutscene
        // while loading has to use the reference passed to its creator.
        track->owner = this;
        m_tracks.push_back(std::move(track));
    });
}

void CCutscene::ReadLinks(const CPropertyContainer& links)
{
    ForEachNumberedTrack(links, [&](int index, const CPropertyContainer& node) {
        if (size_t(index) >= m_tracks.size())
        {
            DebugPrintf("CCutscene: links of track %d, which does not exist, are skipped\n", index);
            return;
        }
        for (auto it = node.FirstChild(); it != node.End(); it = node.NextChild(it))
        {
            const CPropertyContainer& link = node.ChildAt(it);
            int32_t target = 0;
            int32_t type = 0;
            link.GetInt(CutsceneKey("track_index"), target);
            link.GetInt(CutsceneKey("link_type"), type);
            // The sign is tested before the cast, since -1 as size_t would be a huge number. A bad
            // link is dropped by itself and the rest of this track's links are still read.
            if (target < 0 || size_t(target) >= m_tracks.size())
            {
                DebugPrintf("CCutscene: a link of track %d names track %d, which does not exist\n", index,
                            target);
                continue;
            }
            // The raw pointer stays good when m_tracks grows or moves, because the track itself is
            // a separate heap object owned by the unique_ptr.
            m_tracks[size_t(index)]->links.push_back({m_tracks[size_t(target)].get(), type});
        }
    });
}

bool CCutscene::Update(float dt)
{
    // Readiness is worked out anew on each call, even while nothing plays, so a cutscene can be
    // prepared before Play. The loop ends at the first track still preparing; the tracks after it
    // are not asked until that one is done.
    m_ready = true;
    for (const auto& track : m_tracks)
        if (track->Preparing(dt))
        {
            m_blockingInfo = track->GetBlockingInfo();
            m_ready = false;
            break;
        }
    if (m_ready)
    {
        m_blockingInfo = nullptr;
        // The flag is cleared before sending, so the event goes out once per object, at the first
        // update that finds the tracks ready, whether or not the cutscene plays.
        if (m_preloadPending)
        {
            m_preloadPending = false;
            m_preloadEvent.Send();
        }
    }
    if (!m_playing || m_paused || !m_ready)
        return false;
    // The clock stands still while a track prepares, so waiting skips no part of the sequence.
    m_time += dt;
    for (const auto& track : m_tracks)
        track->Update(m_time, dt);
    // The tracks have already been updated with the time past the end. With a duration of 10, a
    // step from 9.9 to 10.1 runs them at 10.1 and then returns false, while exactly 10 plays on.
    // Only the flag changes here; stopping the tracks and restoring the look is left to Stop.
    if (m_time > m_duration)
        m_playing = false;
    return m_playing;
}

void CCutscene::Play(float startTime)
{
    // The next SetWorldMatrix then counts as a fresh placement and not as movement from the old
    // spot.
    m_firstPlacement = true;
    if (!m_paused)
        m_time = startTime;
    for (const auto& track : m_tracks)
        track->Start();
    m_playing = true;
    m_paused = false;
    CLandscapeManager* landscape = CLandscapeManager::GetInstance();
    // Stop has the same early return, so without a landscape manager neither the flag byte nor the
    // post effects are touched at either end.
    if (!landscape)
        return;
    m_landscapeFlagSave = landscape->GetCutsceneFlagByte();
    landscape->SetCutsceneFlagByte(0);
    if (NGraphicsEngine::CPostEffectsManager* effects = CutscenePostEffects())
    {
        // The current look has to be captured before the cutscene's own is applied, or Stop would
        // put back the cutscene's look.
        effects->CaptureSettings(*m_withdrawnPostEffects);
        effects->ApplySettings(*m_postEffects);
    }
}

void CCutscene::Stop()
{
    m_playing = false;
    m_paused = false;
    for (const auto& track : m_tracks)
        track->Stop();
    CLandscapeManager* landscape = CLandscapeManager::GetInstance();
    if (!landscape)
        return;
    if (NGraphicsEngine::CPostEffectsManager* effects = CutscenePostEffects())
        effects->ApplySettings(*m_withdrawnPostEffects);
    landscape->SetCutsceneFlagByte(m_landscapeFlagSave);
}

void CCutscene::SetWorldMatrix(const CMatrix4f& matrix)
{
    if (m_firstPlacement)
    {
        // With equal matrices, anything that compares the two sees no motion on the first
        // placement. Later calls shift the current matrix into the previous one.
        m_world = m_previousWorld = matrix;
        m_firstPlacement = false;
        return;
    }
    m_previousWorld = m_world;
    m_world = matrix;
}

bool CCutscene::HasCameraTrack() const
{
    for (const auto& track : m_tracks)
    {
        const char* id = track->GetClassId();
        // The names are compared by content and in full, so a track of another kind counts as no
        // camera even if its name merely begins the same way.
        if (std::strcmp(id, "CCutsceneTrackCamera") == 0 ||
            std::strcmp(id, "CCutsceneTrackSimpleCamera") == 0)
            return true;
    }
    return false;
}

bool CCutscene::GetBoundingBox(CAABB& box) const
{
    box.Reset();
    bool any = false;
    for (const auto& track : m_tracks)
    {
        CAABB trackBox;
        if (!track->GetBoundingBox(trackBox))
            continue;
        // For axis-aligned boxes the two extreme corners are enough to enclose the whole track
        // box. If no track has a box, the result stays reset and the method returns false.
        box.AddPoint(trackBox.min);
        box.AddPoint(trackBox.max);
        any = true;
    }
    return any;
}

void CCutscene::DebugRender(bool highlight) const
{
    NGraphicsEngine::CRenderEngine* engine = NGraphicsEngine::CRenderEngine::GetInstance();
    NGraphicsEngine::PrimitiveRendererImpl* primitives = engine ? engine->GetPrimitiveRenderer() : nullptr;
    if (!primitives)
        return;
    const CColor4f highlightColour{1.0f, 1.0f, 1.0f, 1.0f};
    const CColor4f plainColour{1.0f, 0.1f, 0.8f, 1.0f};
    // Half the edge length: the marker is a cube 1.2 units wide, centred on the cutscene's origin
    // and turned with its world matrix.
    const CVector3f corner(0.6f, 0.6f, 0.6f);
    primitives->AddOrientedBox(-corner, corner, m_world, highlight ? highlightColour : plainColour);
}

void DeclareCutsceneResources() { DeclareResourceClass("CCutscene", &MakeResourceCreator<CCutscene>); }
} // namespace NCutscene
