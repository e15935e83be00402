/*
 * Holds the loaded cutscenes by a shortened name and builds their tracks through creators
 * registered by kind. LoadCutscene parses a stream and hands the tree to the cutscene's Load,
 * which calls back into CreateTrack, so the kinds have to be registered and the manager installed
 * as the instance before loading. Cutscenes are shared: releasing one removes it from the map, and
 * it lives on while somebody else holds it.
 */
#include "Game/World/Cutscene/CutsceneManager.h"

#include "Base/Debug.h"
#include "Base/Path.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"
#include "Game/World/Cutscene/Cutscene.h"

namespace
{
using CCutsceneFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;
}

void CCutsceneController::SwitchControlled(bool on)
{
    for (ICutsceneControlled* object : controlled)
    {
        // Empty slots are allowed in the list, and an object that reports itself handled keeps its
        // present state in both directions.
        if (!object || object->IsHandled())
            continue;
        if (on)
            object->SwitchOn();
        else
            object->SwitchOff();
    }
}

CCutsceneManager::CCutsceneManager() : m_controller(std::make_unique<CCutsceneController>()) {}

CCutsceneManager::~CCutsceneManager() = default;

std::string CCutsceneManager::MakeKey(const std::string& name)
{
    const size_t slash = name.find_last_of("\\/");
    // "Scenes\Intro.xml" and "scenes/INTRO.XML" both give "intro.xml". The folder does not count,
    // so file names have to differ across folders.
    return ToLower(slash == std::string::npos ? name : name.substr(slash + 1));
}

std::shared_ptr<NCutscene::CCutscene> CCutsceneManager::LoadCutscene(NLibrary::CStream& stream,
                                                                     const std::string& name)
{
    const std::string key = MakeKey(name);
    // A held cutscene is returned as it is, with its current playback state, and the stream is
    // left unread.
    if (const auto it = m_cutscenes.find(key); it != m_cutscenes.end())
        return it->second;
    CPropertyContainer root;
    CCutsceneFile file;
    file.LoadFromStream(0, stream, root);
    if (file.GetLastParseResult() == CSimpleXMLParser::PARSE_ERROR || root.IsEmpty())
    {
        DebugPrintf("CCutsceneManager: %s is no cutscene file\n", name.c_str());
        return nullptr;
    }
    auto cutscene = std::make_shared<NCutscene::CCutscene>();
    cutscene->SetController(m_controller.get());
    cutscene->Load(root);
    // Added only after loading, so a file that fails to parse leaves no entry and a later call can
    // try again.
    m_cutscenes.emplace(key, cutscene);
    return cutscene;
}

void CCutsceneManager::RegisterTrackKind(const std::string& kind, TrackCreator creator)
{
    // Registering a kind a second time replaces its creator; tracks already made are unaffected.
    m_trackCreators[kind] = std::move(creator);
}

std::unique_ptr<NCutscene::CCutsceneTrack> CCutsceneManager::CreateTrack(const std::string& kind,
                                                                         NCutscene::CCutscene& cutscene)
{
    // Looked up with find, because operator[] would add an empty creator for an unknown kind, and
    // calling an empty std::function throws.
    const auto it = m_trackCreators.find(kind);
    return it == m_trackCreators.end() ? nullptr : it->second(cutscene);
}

bool CCutsceneManager::HasCutscene(const std::string& name) const
{
    return m_cutscenes.count(MakeKey(name)) != 0;
}

std::shared_ptr<NCutscene::CCutscene> CCutsceneManager::GetCutscene(const std::string& name) const
{
    const auto it = m_cutscenes.find(MakeKey(name));
    return it == m_cutscenes.end() ? nullptr : it->second;
}

void CCutsceneManager::ReleaseCutscene(const std::shared_ptr<NCutscene::CCutscene>& cutscene)
{
    if (!cutscene)
        return;
    // The search goes by object and not by name, since a cutscene does not know its key. Erasing
    // invalidates the iterator, so the loop has to end there.
    for (auto it = m_cutscenes.begin(); it != m_cutscenes.end(); ++it)
        if (it->second == cutscene)
        {
            m_cutscenes.erase(it);
            return;
        }
}

bool CCutsceneManager::IsCutscenePlaying() const
{
    // Only cutscenes still in the map are asked; one that was released but plays on elsewhere does
    // not count.
    for (const auto& [key, cutscene] : m_cutscenes)
        if (cutscene->IsPlaying())
            return true;
    return false;
}

bool IsCutscenePlaying()
{
    const CCutsceneManager* manager = CCutsceneManager::GetInstance();
    return manager && manager->IsCutscenePlaying();
}
