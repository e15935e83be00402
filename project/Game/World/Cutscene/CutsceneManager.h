#pragma once
#include "Base/AppSystem.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace NLibrary
{
class CStream;
}
namespace NCutscene
{
class CCutscene;
class CCutsceneTrack;
} // namespace NCutscene

// An object that a cutscene switches off while it plays.
class ICutsceneControlled
{
public:
    virtual ~ICutsceneControlled() = default;
    virtual void SwitchOn() = 0;
    virtual void SwitchOff() = 0;
    virtual bool IsHandled() const = 0;
};

// The registry's shared controller: the cinematic switch and the objects
// switched around playback.
class CCutsceneController
{
public:
    virtual ~CCutsceneController() = default;
    virtual void Control(bool on, bool flag)
    {
        (void)on;
        (void)flag;
    }
    // Switches every controlled object not yet handled.
    void SwitchControlled(bool on);

    std::vector<ICutsceneControlled*> controlled;
};

// Answers whether a skip request is refused.
class ICutsceneSkipController
{
public:
    virtual ~ICutsceneSkipController() = default;
    virtual bool IsSkipRefused() const = 0;
};

// Keeps the cutscenes by name and makes their tracks by kind name. Whoever
// creates it installs it as the instance.
class CCutsceneManager : public CSingle<CCutsceneManager>
{
public:
    using TrackCreator = std::function<std::unique_ptr<NCutscene::CCutsceneTrack>(NCutscene::CCutscene&)>;

    CCutsceneManager();
    ~CCutsceneManager() override;
    CCutsceneManager(const CCutsceneManager&) = delete;
    CCutsceneManager& operator=(const CCutsceneManager&) = delete;

    // The name's part after the last slash, lower-cased.
    static std::string MakeKey(const std::string& name);

    // The held cutscene of the name, else one read from the stream; empty
    // when the stream holds no property file.
    std::shared_ptr<NCutscene::CCutscene> LoadCutscene(NLibrary::CStream& stream, const std::string& name);
    void RegisterTrackKind(const std::string& kind, TrackCreator creator);
    std::unique_ptr<NCutscene::CCutsceneTrack> CreateTrack(const std::string& kind,
                                                           NCutscene::CCutscene& cutscene);

    bool HasCutscene(const std::string& name) const;
    std::shared_ptr<NCutscene::CCutscene> GetCutscene(const std::string& name) const;
    void ReleaseCutscene(const std::shared_ptr<NCutscene::CCutscene>& cutscene);
    bool IsCutscenePlaying() const;

    CCutsceneController& GetController() { return *m_controller; }
    void SetSkipController(ICutsceneSkipController* skip) { m_skip = skip; }
    ICutsceneSkipController* GetSkipController() const { return m_skip; }

private:
    std::map<std::string, std::shared_ptr<NCutscene::CCutscene>> m_cutscenes;
    std::map<std::string, TrackCreator> m_trackCreators;
    std::unique_ptr<CCutsceneController> m_controller;
    ICutsceneSkipController* m_skip = nullptr;
};

// False while there is no registry.
bool IsCutscenePlaying();
