/*
 * Sets up and runs the game world and writes its part of a saved game. Construction claims the
 * world interface if nobody holds it and subscribes to the exit event; PostInitializeSystem then
 * reads file names from the settings, builds the object factory, materials and sea, and hands the
 * last two to the physics system as raw pointers that the destructor takes back. Each Update moves
 * the objects, streams locations around the current position and, once setup has succeeded,
 * updates the landscape. Saving runs in two ways: whole containers are filled or read here, while
 * single objects go through the save manager.
 */
#include "Game/World/GameWorld.h"

#include "Game/World/FrameTime.h"
#include "Game/World/WorldHost.h"

#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Base/Hash.h"
#include "Base/PathManager.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Game/World/GameWorldObjectReader.h"
#include "Game/World/Location.h"
#include "Game/World/MaterialSystem.h"
#include "Game/World/PfxSea.h"
#include "GameSystem/Saves/SaveContainer.h"
#include "GameSystem/Settings/SettingsManager.h"
#include "Graphics/CameraManager.h"
#include "Graphics/ModelCollection.h"
#include "Physics/PhysicsSystem.h"
#include "System/Weather.h"
#include "platform/Window/Window.h"

#include <bit>

namespace
{
using CMaterialFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

uint32_t WorldKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Field ids count within one save object, so the weather time and the difficulty can both be 0.
// They are written into the save, so renumbering them makes existing saves load into the wrong
// values.
constexpr uint16_t kWeatherTimeField = 0;
constexpr uint16_t kWeatherRateField = 1;
constexpr uint16_t kWeatherSeverityField = 2;
constexpr uint16_t kDifficultyField = 0;

void WriteWorldField(CSaveContainer& container, uint16_t id, uint32_t value)
{
    // The low byte goes first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
    // ReadWorldField puts the bytes together in the same order.
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                              uint8_t(value >> 24)};
    container.WriteField(id, bytes, sizeof bytes);
}

// Fields of another size than 4 bytes are left unread.
bool ReadWorldField(const CSaveContainer& container, uint16_t id, uint32_t& value)
{
    CSaveContainer::SFieldInfo field;
    if (!container.FindField(id, field) || field.size != 4)
        return false;
    const uint8_t* bytes = container.GetFieldData(field);
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    value =
        uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return true;
}

// A missing or wrongly sized field leaves value as it was, so LoadWeather can pass the live
// weather members directly and keep their current values.
bool ReadWorldFloat(const CSaveContainer& container, uint16_t id, float& value)
{
    uint32_t bits = 0;
    if (!ReadWorldField(container, id, bits))
        return false;
    // The bits are reinterpreted, not converted: 0x3F800000 becomes 1.0f. The savers use the same
    // cast the other way, so a float comes back exactly.
    value = std::bit_cast<float>(bits);
    return true;
}

bool PlayerHasCharacter()
{
    return GetWorldHost().GetPlayerCharacter() != nullptr;
}

// The file's own container is its top element; a file without one is read
// as it stands.
const CPropertyContainer& FileContainer(const CPropertyContainer& root)
{
    // The result is root itself or a part of it, so root must outlive it. Elements after the first
    // are not looked at.
    const auto first = root.FirstChild();
    return first == root.End() ? root : root.ChildAt(first);
}
} // namespace

// m_locations calls back into this object to make locations. It is declared as the last member and
// so is destroyed first, while the location factory and the object manager still exist.
CGameWorld::CGameWorld()
    : m_landscape(this), m_locations([this](bool nearVariant) { return MakeLocation(nearVariant); },
                                     &CGameWorld::SendLocationEvent)
{
    if (!IGameWorld::GetInstance())
        IGameWorld::SetInstance(this);
    // Archive entries become resources through the factory the world owns.
    if (!IResourceFactory::GetInstance())
    {
        m_resourceFactory = std::make_unique<CResourceFactory>();
        m_resourceFactory->RegisterCreators();
    }
    m_exitEvent.Parse("__exit_application");
    m_exitEvent.Subscribe(this);
}

CGameWorld::~CGameWorld()
{
    // The physics system holds plain pointers to the sea and the materials, which are released
    // after this body. Each is withdrawn only if it is still the world's own, so a replacement set
    // by someone else stays in place.
    if (CPhysicsSystem* physics = CPhysicsSystem::GetInstance())
    {
        if (m_sea && physics->GetSea() == m_sea.get())
            physics->SetSea(nullptr);
        if (m_materials && physics->GetMaterialManager() == m_materials.get())
            physics->SetMaterialManager(nullptr);
    }
    m_exitEvent.Unsubscribe(this);
    // Objects released below must not reach a world that is going.
    m_objects.ClearFadeOuts();
    m_locations.ClearLocations();
}

// The steps run in order and a failure does not undo earlier ones: without "world_file" the global
// locations, the factory and the landscape are already set up, but m_ready stays false and Update
// leaves the landscape out.
bool CGameWorld::PostInitializeSystem(const CPropertyContainer* settings)
{
    static const CPropertyContainer none;
    // Null settings count as an empty container, so the first lookup fails and is reported like
    // any missing name.
    const CPropertyContainer& node = settings ? *settings : none;
    if (!node.GetString(WorldKey("global_locations_file"), m_globalLocationsFile))
    {
        DebugPrintf("CGameWorld: no \"global_locations_file\" in the settings\n");
        return false;
    }
    ReadGlobalLocations();
    // A factory that is already published is kept, and the world then owns none.
    if (!m_factory && !IGameObjectFactory::GetInstance())
    {
        m_factory = std::make_unique<CGameObjectFactory>();
        IGameObjectFactory::SetInstance(m_factory.get());
        m_factory->RegisterCreators();
    }
    m_landscape.SetUp();
    if (!node.GetString(WorldKey("world_file"), m_worldFile))
    {
        DebugPrintf("CGameWorld: no \"world_file\" in the settings\n");
        return false;
    }
    LoadMaterials(node);
    m_sea = std::make_shared<CPfxSea>();
    if (CPhysicsSystem* physics = CPhysicsSystem::GetInstance())
        physics->SetSea(m_sea.get());
    // The result is not checked: a world file that cannot be read is logged, and the world still
    // becomes ready.
    ReadWorldFile();
    m_ready = true;
    DebugPrintf("CGameWorld: world \"%s\", global locations \"%s\", %zu game materials\n",
                m_worldFile.c_str(), m_globalLocationsFile.c_str(),
                m_materials ? m_materials->GetMaterialCount() : size_t{0});
    return true;
}

namespace
{
using CLocationFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

bool LoadLocationFile(const std::string& name, CPropertyContainer& root)
{
    const CPathManager* paths = CPathManager::GetInstance();
    const std::string path = paths ? paths->GetFullPath(name) : name;
    CLocationFile file;
    if (file.Load(path, root, 1))
        return true;
    DebugPrintf("CGameWorld: cannot read the location file \"%s\"\n", path.c_str());
    return false;
}
} // namespace

void CGameWorld::ReadGlobalLocations()
{
    if (m_globalLocationsFile.empty())
        return;
    CPropertyContainer root;
    if (!LoadLocationFile(m_globalLocationsFile, root))
        return;
    // root lives only until this function returns, so the location reader must take what it needs
    // during the call.
    m_locations.ReadGlobalLocations(FileContainer(root));
}

// False covers both an empty name and a file that does not load; only the second is logged.
bool CGameWorld::ReadWorldFile()
{
    CPropertyContainer root;
    if (m_worldFile.empty() || !LoadLocationFile(m_worldFile, root))
        return false;
    m_locations.ReadWorldFile(FileContainer(root));
    return true;
}

TRefPtr<CLocation> CGameWorld::MakeLocation(bool nearVariant)
{
    if (m_locationFactory)
        return m_locationFactory(nearVariant);
    return MakeRef<CLocation>(nearVariant, this);
}

// The factory is looked up each time a location is made, so a change affects later locations and
// leaves existing ones alone.
void CGameWorld::SetLocationFactory(CLocationStreaming::TLocationFactory factory)
{
    m_locationFactory = std::move(factory);
}

void CGameWorld::SendLocationEvent(const std::string& name)
{
    CSendEvent::SendMsg(name.c_str(), "", nullptr);
}

CVector3f CGameWorld::GetStreamingPosition() const
{
    if (m_positionSource)
        return m_positionSource();
    NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    if (!cameras)
        return CVector3f(0.0f, 0.0f, 0.0f);
    const CMatrix4f& world = cameras->GetActiveCamera().world;
    // Row 3 of the camera's world matrix holds its translation: a row of (10, 2, -5, 1) gives the
    // position (10, 2, -5).
    return CVector3f(world.m[3][0], world.m[3][1], world.m[3][2]);
}

// Called from Update and also directly by the LOAD state, which streams locations without updating
// any objects.
void CGameWorld::UpdateStreaming()
{
    if (!m_streamingDisabled)
        m_locations.UpdateStreaming(GetStreamingPosition());
}

// Materials are optional. A missing or empty name returns silently and an unreadable file is
// logged; on either path the physics system is not given a new table and setup goes on.
void CGameWorld::LoadMaterials(const CPropertyContainer& settings)
{
    std::string name;
    if (!settings.GetString(WorldKey("game_material_file"), name) || name.empty())
        return;
    const CPathManager* paths = CPathManager::GetInstance();
    const std::string path = paths ? paths->GetFullPath(name) : name;
    CPropertyContainer root;
    CMaterialFile file;
    if (!file.Load(path, root, 1))
    {
        DebugPrintf("CGameWorld: cannot read the game material file \"%s\"\n", path.c_str());
        return;
    }
    m_materials = std::make_shared<CMaterialSystem>(FileContainer(root));
    if (CPhysicsSystem* physics = CPhysicsSystem::GetInstance())
        physics->SetMaterialManager(m_materials.get());
}

void CGameWorld::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    // The channel is compared so that an event from another subscription would not quit the game.
    if (m_exitEvent.Contains(channel))
        NPlatform::PostQuitMessage(0);
}

void CGameWorld::Update(float dt)
{
    (void)dt;
    PROFILE_SCOPE("CGameWorld::Update", "GAME");
    const float frameTime = GetStateFrameTime();
    // The pause stops fade-outs together with the objects; streaming and the landscape carry on.
    if (!m_objectUpdatesPaused)
    {
        m_objects.UpdateAllGameObjects(frameTime);
        m_objects.UpdateFadeOuts(frameTime);
    }
    UpdateStreaming();
    if (m_ready)
        m_landscape.Update();
}

// Must be called before the physics step starts, because the sea reads this position from the
// step's thread. Before PostInitializeSystem has made the sea, it does nothing.
void CGameWorld::SnapshotCamera(const CVector3f& position)
{
    if (m_sea)
        m_sea->SetCameraPosition(position);
}

// Asks the published factory rather than m_factory, so it also works when the world did not make
// the factory. Without one, no class is listed.
bool CGameWorld::IsClassListed(const std::string& className) const
{
    const IGameObjectFactory* factory = IGameObjectFactory::GetInstance();
    return factory && factory->IsClassRegistered(className);
}

// --- saves -------------------------------------------------------------------

uint32_t CGameWorld::GetWeatherSaveKey()
{
    // 7 is the length of the name without its terminator and must change with it. Another name or
    // seed gives another key, and records in existing saves would no longer be found.
    static const uint32_t key = HashLittle("Weather", 7, 0);
    return key;
}

uint32_t CGameWorld::GetDifficultySaveKey()
{
    static const uint32_t key = HashLittle("Difficulty", 10, 0);
    return key;
}

void CGameWorld::SaveGlobalState(CSaveContainer& container)
{
    if (!PlayerHasCharacter())
        return;
    GetWorldHost().SavePlayer(container);
    // The qualified call runs the base class's part; unqualified, it would call this override
    // again without end.
    ISaveWorld::SaveGlobalState(container);
    CResourceObject::ResourceItemSave(container, m_resourceItems);
    SaveWeather(container);
    SaveDifficulty(container);
}

void CGameWorld::LoadGlobalState(CSaveContainer& container)
{
    if (!PlayerHasCharacter())
        return;
    ISaveWorld::LoadGlobalState(container);
    CResourceObject::ResourceItemLoad(container, m_resourceItems);
    LoadWeather(container);
    LoadDifficulty(container);
}

void CGameWorld::SaveWeather(CSaveContainer& container)
{
    const CWeather* weather = CWeather::GetInstance();
    if (!weather)
        return;
    container.BeginObject(GetWeatherSaveKey(), 0);
    WriteWorldField(container, kWeatherTimeField, std::bit_cast<uint32_t>(weather->weatherTime));
    WriteWorldField(container, kWeatherRateField, std::bit_cast<uint32_t>(weather->timeRate));
    WriteWorldField(container, kWeatherSeverityField, std::bit_cast<uint32_t>(weather->severity));
    container.EndObject();
}

// Without a weather system or a saved record nothing changes. Fields are read independently, so a
// record that lacks the severity still restores time and rate and leaves a running transition
// alone.
void CGameWorld::LoadWeather(CSaveContainer& container)
{
    CWeather* weather = CWeather::GetInstance();
    if (!weather || !container.OpenObject(GetWeatherSaveKey(), 0))
        return;
    ReadWorldFloat(container, kWeatherTimeField, weather->weatherTime);
    ReadWorldFloat(container, kWeatherRateField, weather->timeRate);
    // A saved severity holds at once: no transition runs towards it.
    if (ReadWorldFloat(container, kWeatherSeverityField, weather->severity))
        weather->severityTransition = false;
}

void CGameWorld::SaveDifficulty(CSaveContainer& container)
{
    const CSettingsManager* settings = CSettingsManager::GetInstance();
    if (!settings)
        return;
    container.BeginObject(GetDifficultySaveKey(), 0);
    WriteWorldField(container, kDifficultyField,
                    uint32_t(settings->GetSetting(CSettingsManager::E_SETTING_DIFFICULTY)));
    container.EndObject();
}

void CGameWorld::LoadDifficulty(CSaveContainer& container)
{
    CSettingsManager* settings = CSettingsManager::GetInstance();
    uint32_t value = 0;
    if (!settings || !container.OpenObject(GetDifficultySaveKey(), 0) ||
        !ReadWorldField(container, kDifficultyField, value))
        return;
    // Undoes the unsigned cast made when saving: -1 is stored as 0xFFFFFFFF and comes back as -1.
    const int difficulty = int(int32_t(value));
    // A value the setting does not accept is dropped, and the current difficulty stays.
    if (!settings->IsValidValue(difficulty, CSettingsManager::E_SETTING_DIFFICULTY))
        return;
    settings->StoreSetting(CSettingsManager::E_SETTING_DIFFICULTY, difficulty);
    settings->SetDifficultyChanged();
    settings->ApplySettings(false);
}

// Goes through all registered objects. One is written only if it has save info, the save manager
// accepts it and, with globalOnly, its kGlobal flag is set. Without a manager nothing is written.
void CGameWorld::SaveStatesOf(CSaveContainer& container, bool globalOnly)
{
    const CSaveManagerBase* manager = CSaveManagerBase::GetInstance();
    if (!manager)
        return;
    for (const std::shared_ptr<CGameObject>& object : CGameObject::GetRegisteredObjects())
    {
        const CSaveObjectInfo* info = object->GetSaveObjectInfo();
        if (!info || !manager->ShouldSaveObject(*info))
            continue;
        if (globalOnly && !(info->flags & CSaveObjectInfo::kGlobal))
            continue;
        object->SaveState(container);
    }
}

void CGameWorld::SaveObjectStates(CSaveContainer& container) { SaveStatesOf(container, false); }

void CGameWorld::SaveGlobalObjectStates(CSaveContainer& container) { SaveStatesOf(container, true); }

void CGameWorld::LoadObjectStates(CSaveContainer& container)
{
    for (const std::shared_ptr<CGameObject>& object : CGameObject::GetRegisteredObjects())
    {
        const uint64_t id = object->GetObjectId();
        // The 64-bit id is split into low and high halves: 0x0000000500000007 opens object 7, 5.
        // An object without a record keeps its present state.
        if (container.OpenObject(uint32_t(id), uint32_t(id >> 32)))
            object->LoadState(container);
    }
}

void CGameWorld::LoadObjectState(CGameObject& object)
{
    if (CSaveManagerBase* manager = CSaveManagerBase::GetInstance())
        manager->LoadObject(object);
}

void CGameWorld::SaveObjectState(CGameObject& object)
{
    if (CSaveManagerBase* manager = CSaveManagerBase::GetInstance())
        manager->SaveObject(object);
}

// Children are loaded before their parent, at every depth: a root with children A and C, where A
// has child B, loads in the order B, A, C, root. Empty child slots are skipped.
// SaveObjectTreeState walks the same way.
void CGameWorld::LoadObjectTreeState(CGameObject& object)
{
    for (size_t i = 0; i < object.GetChildCount(); ++i)
        if (const std::shared_ptr<CGameObject> child = object.GetChild(i))
            LoadObjectTreeState(*child);
    LoadObjectState(object);
}

void CGameWorld::SaveObjectTreeState(CGameObject& object)
{
    for (size_t i = 0; i < object.GetChildCount(); ++i)
        if (const std::shared_ptr<CGameObject> child = object.GetChild(i))
            SaveObjectTreeState(*child);
    SaveObjectState(object);
}

// --- containers' objects -------------------------------------------------------

std::shared_ptr<CCreatedObjectList> CGameWorld::CreateObjectList()
{
    // The callback is static and looks the world up when an object is removed, so the list holds
    // no pointer to this world.
    return std::make_shared<CCreatedObjectList>(&CGameWorld::RemoveWorldObject);
}

void CGameWorld::RemoveWorldObject(IWorldObject& object)
{
    auto* gameObject = dynamic_cast<CGameObject*>(&object);
    IGameWorld* world = IGameWorld::GetInstance();
    if (gameObject && world)
        world->SaveObjectState(*gameObject);
}

// An object with a parent is passed over; PostLoad is called here on roots only.
void CGameWorld::InitializeObject(IWorldObject& object)
{
    auto* gameObject = dynamic_cast<CGameObject*>(&object);
    if (gameObject && !gameObject->GetParent())
        gameObject->PostLoad();
}

// Unlike the overload for game objects, this one only enters the object in the update list.
// Objects of other types are ignored.
void CGameWorld::AddObject(const std::shared_ptr<IWorldObject>& object)
{
    if (auto gameObject = std::dynamic_pointer_cast<CGameObject>(object))
        AddToUpdateList(gameObject);
}

// Restores the object's saved state through the save manager, the counterpart of the save in
// RemoveWorldObject.
void CGameWorld::AnnounceObject(const std::shared_ptr<IWorldObject>& object)
{
    if (auto* gameObject = dynamic_cast<CGameObject*>(object.get()))
        LoadObjectState(*gameObject);
}

std::shared_ptr<IResource> CGameWorld::CreateModelCollection(const std::string& name,
                                                             NLibrary::CStream& stream)
{
    auto collection = std::make_shared<CModelCollection>();
    if (CModelCollection::Read(stream, *collection))
        return collection;
    DebugPrintf("CGameWorld: model collection %s not loaded\n", name.c_str());
    return nullptr;
}

std::unique_ptr<IWorldObjectReader> CGameWorld::CreateWorldObjectReader(CResourceContainer& container,
                                                                        const std::string& name,
                                                                        NLibrary::CStream& stream,
                                                                        SParseBudget& budget)
{
    (void)name;
    return std::make_unique<CGameWorldObjectReader>(container.GetObjectList(), stream, budget);
}

void CGameWorld::LinkSmartObjects(CGameObject& root) { GetWorldHost().LinkSmartObjects(root); }
