/*
 * Starts, updates and shuts down the sound core and the module tree in step. The core project
 * loads first; when the core reports 2 the modules load and the system runs, and a report of 0
 * shuts both down. Updates run the modules before the core, and teardown deletes them in that
 * order too. The free functions at the end pause or resume one group each.
 */
#include "SoundLibrary/SoundSystem.h"

#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "SoundLibrary/SoundModule.h"

namespace NSoundLibrary
{
namespace
{
// Reads a text setting when the node holds it; else leaves it empty.
void ReadFileSetting(const CPropertyContainer* settings, const char* name, std::string& out)
{
    out.clear();
    if (settings && settings->Contains(CPropertyContainer::MakeKey(name)))
        settings->GetString(CPropertyContainer::MakeKey(name), out);
}

CSMod_Base* GroupModule(int group)
{
    // Tested first because asking for the root would create one even with no sound system.
    if (!CSoundSystem::GetInstance())
        return nullptr;
    return CSMod_Root::GetInstance()->GetChild(size_t(group));
}

bool PauseGroup(int group, bool pause)
{
    CSMod_Base* module = GroupModule(group);
    if (!module)
        return false;
    module->Pause(pause);
    return true;
}
} // namespace

CSoundSystem::CSoundSystem(SoundCoreFactory coreFactory, EventSenderReader senderReader)
    : m_coreFactory(coreFactory), m_senderReader(senderReader)
{
}

CSoundSystem::~CSoundSystem()
{
    CSMod_Root::DeleteInstance();
    CSoundSystemCore::DeleteInstance();
}

bool CSoundSystem::InitializeSystem(const CPropertyContainer* settings)
{
    PROFILE_SCOPE("CSoundSystem::InitializeSystem", "SOUND");
    ReadFileSetting(settings, "core_initfile", m_coreInitFile);
    ReadFileSetting(settings, "smod_initfile", m_smodInitFile);
    if (m_state != E_STATE_CORE_LOADING)
    {
        m_state = E_STATE_CORE_LOADING;
        LoadCoreProject();
    }
    // A core that reports 0 during the load has already put the state back to none, which gives
    // false here. While the core is still loading the result is true.
    SetInitialized(m_state != E_STATE_NONE);
    return IsInitialized();
}

void CSoundSystem::LoadCoreProject()
{
    if (m_coreInitFile.empty())
        return;
    OnCoreStateChanged(CSoundSystemCore::GetInstance()->LoadProject(m_coreInitFile));
}

void CSoundSystem::OnCoreStateChanged(int32_t coreState)
{
    CSoundSystem* system = GetInstance();
    if (!system)
        return;
    if (coreState == 0)
        system->ShutdownSystem();
    else if (coreState == 2 && system->m_state != E_STATE_MODULES_LOADING &&
             system->m_state != E_STATE_RUNNING)
    {
        // Set before loading, so another report of 2 in the meantime does not load the modules
        // again.
        system->m_state = E_STATE_MODULES_LOADING;
        system->LoadModules();
    }
}

void CSoundSystem::LoadModules()
{
    if (!m_smodInitFile.empty())
    {
        CSMod_Root* root = CSMod_Root::GetInstance();
        if (root->Initialize(m_smodInitFile))
        {
            if (root->UsesSelectiveLoading())
                root->ApplyModuleSelection(0, false);
            else
                root->LoadTree(false);
        }
    }
    // Reached even when the module settings are missing or fail; the core then runs without
    // groups.
    m_state = E_STATE_RUNNING;
}

void CSoundSystem::Update(float dt)
{
    PROFILE_SCOPE("CSoundSystem::Update", "SOUND");
    if (m_state == E_STATE_NONE)
    {
        CSoundSystemCore::DropRetired();
        return;
    }
    // While the core project loads, the tree rests but the core still gets its updates.
    if (m_state != E_STATE_CORE_LOADING)
        CSMod_Root::GetInstance()->UpdateTree(dt);
    CSoundSystemCore::GetInstance()->Update(dt);
    // A core that reported 0 from its update was kept alive until here.
    CSoundSystemCore::DropRetired();
}

void CSoundSystem::ShutdownSystem()
{
    CSMod_Root::DeleteInstance();
    CSoundSystemCore::DeleteInstance();
    m_state = E_STATE_NONE;
    SetInitialized(false);
}

// False means that nothing was paused, so no resume is due; after true, one resume must follow.
bool PauseSfxGroup() { return PauseGroup(CSMod_Root::E_GROUP_SFX, true); }
void ResumeSfxGroup() { PauseGroup(CSMod_Root::E_GROUP_SFX, false); }
bool PauseVoiceOverGroup() { return PauseGroup(CSMod_Root::E_GROUP_VOICE_OVER, true); }
void ResumeVoiceOverGroup() { PauseGroup(CSMod_Root::E_GROUP_VOICE_OVER, false); }
bool PauseMusicGroup() { return PauseGroup(CSMod_Root::E_GROUP_MUSIC, true); }
void ResumeMusicGroup() { PauseGroup(CSMod_Root::E_GROUP_MUSIC, false); }
} // namespace NSoundLibrary
