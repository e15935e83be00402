#pragma once
#include "Base/Matrix.h"
#include "Base/PropertyContainerFwd.h"
#include "Base/SendEvent.h"
#include "GameSystem/Resources/ResourceFactory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CAABB;
class CCutsceneController;
namespace NGraphicsEngine
{
struct SPostEffectSettings;
}

namespace NCutscene
{
class CCutscene;

// One timed part of a cutscene, made by the registry from its kind name.
class CCutsceneTrack
{
public:
    struct SLink
    {
        CCutsceneTrack* target = nullptr;
        int32_t type = 0;
    };

    virtual ~CCutsceneTrack() = default;
    // The kind name it was made under.
    virtual const char* GetClassId() const = 0;
    virtual void Start() {}
    virtual void Stop() {}
    virtual void Update(float time, float dt)
    {
        (void)time;
        (void)dt;
    }
    // True while the track still loads what it plays.
    virtual bool Preparing(float dt)
    {
        (void)dt;
        return false;
    }
    virtual const void* GetBlockingInfo() const { return nullptr; }
    virtual void Load(const CPropertyContainer& node) { (void)node; }
    virtual bool GetBoundingBox(CAABB& box) const
    {
        (void)box;
        return false;
    }

    std::vector<SLink> links;
    CCutscene* owner = nullptr;
};

// A timed sequence of tracks read from a cutscene file.
class CCutscene : public IResource
{
public:
    CCutscene();
    ~CCutscene() override;
    CCutscene(const CCutscene&) = delete;
    CCutscene& operator=(const CCutscene&) = delete;

    // Through the cutscene registry; empty while there is none.
    static std::shared_ptr<IResource> CreateResource(const std::string& name, const void* data,
                                                     uint32_t size);

    void Load(const CPropertyContainer& root);
    // True while it plays on after this step.
    bool Update(float dt);
    void Play(float startTime);
    void Stop();
    void SetWorldMatrix(const CMatrix4f& matrix);
    bool HasCameraTrack() const;
    bool GetBoundingBox(CAABB& box) const;
    void DebugRender(bool highlight) const;

    bool IsReady() const { return m_ready; }
    bool IsPlaying() const { return m_playing; }
    float GetTime() const { return m_time; }
    void SetTime(float time) { m_time = time; }
    float GetDuration() const { return m_duration; }
    const CMatrix4f& GetWorldMatrix() const { return m_world; }
    const CMatrix4f& GetPreviousWorldMatrix() const { return m_previousWorld; }
    const std::vector<std::unique_ptr<CCutsceneTrack>>& GetTracks() const { return m_tracks; }
    const void* GetBlockingInfo() const { return m_blockingInfo; }
    void SetController(CCutsceneController* controller) { m_controller = controller; }
    // The look applied while it plays; defaults until something sets it.
    NGraphicsEngine::SPostEffectSettings& GetPostEffectSettings() { return *m_postEffects; }

private:
    void ReadTracks(const CPropertyContainer& tracks);
    void ReadLinks(const CPropertyContainer& links);

    CMatrix4f m_world;
    CMatrix4f m_previousWorld;
    bool m_ready = false;
    bool m_playing = false;
    bool m_paused = false;
    float m_time = 0.0f;
    float m_duration = 0.0f;
    bool m_preloadPending = true;
    bool m_firstPlacement = true;
    std::vector<std::unique_ptr<CCutsceneTrack>> m_tracks;
    CCutsceneController* m_controller = nullptr;
    std::string m_preloadEventName;
    CSendEvent m_preloadEvent;
    const void* m_blockingInfo = nullptr;
    uint8_t m_landscapeFlagSave = 0;
    std::unique_ptr<NGraphicsEngine::SPostEffectSettings> m_postEffects;
    // The look in force before Play, put back by Stop.
    std::unique_ptr<NGraphicsEngine::SPostEffectSettings> m_withdrawnPostEffects;
};

// Hands the cutscene files of location archives to CCutscene.
void DeclareCutsceneResources();
} // namespace NCutscene
