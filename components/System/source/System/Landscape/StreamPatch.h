#pragma once
#include "Base/AppSystem.h"
#include "GameSystem/Resources/ResourceHandler.h"
#include "System/Landscape/PatchGrid.h"

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace NLibrary
{
class CStream;
}
class CVector3f;
class CStreamPatchManager;

// The sections of a patch file, in file order; each goes to one handler.
enum EPatchSection : int
{
    E_SECTION_TERRAIN_MAP = 0,
    E_SECTION_TERRAIN_TEXTURE,
    E_SECTION_WATER_TEXTURE,
    E_SECTION_MAP_TEXTURE,
    E_SECTION_VEGETATION_MODEL,
    E_SECTION_TERRAIN_DATA,
    E_SECTION_GAME_ZONE_MAP,
    E_SECTION_COUNT
};

// A per-patch record kept by a handler, one per ring slot.
class CStreamPatchBase
{
public:
    virtual ~CStreamPatchBase() = default;
    // Sets the patch and reads the body: the patch file's form.
    virtual bool CreateFromStream(int px, int pz, NLibrary::CStream& stream);
    // Sets the patch, skips a word and two request words, reads the body.
    virtual bool Load(int px, int pz, NLibrary::CStream& stream);
    // The record kind's body reader; replaces the previous patch's contents.
    // False when the body did not arrive whole.
    virtual bool Read(NLibrary::CStream& stream) = 0;

    int x = -1;
    int z = -1;
};

class CStreamPatchHandlerBase;

// What the handlers hang on: one handler per section at most.
class CStreamPatchManagerBase
{
public:
    virtual ~CStreamPatchManagerBase() = default;

    void SetHandler(EPatchSection section, CStreamPatchHandlerBase* handler)
    {
        m_handlers[section] = handler;
    }
    CStreamPatchHandlerBase* GetHandler(int section) const { return m_handlers[section]; }

private:
    std::array<CStreamPatchHandlerBase*, E_SECTION_COUNT> m_handlers{};
};

// Receives one section of every patch; registers itself with the manager
// for its section while it lives.
class CStreamPatchHandlerBase
{
public:
    CStreamPatchHandlerBase(CStreamPatchManagerBase* manager, EPatchSection section);
    virtual ~CStreamPatchHandlerBase();
    CStreamPatchHandlerBase(const CStreamPatchHandlerBase&) = delete;
    CStreamPatchHandlerBase& operator=(const CStreamPatchHandlerBase&) = delete;

    virtual bool Create(int px, int pz, NLibrary::CStream& stream) = 0;
    virtual bool Load(int px, int pz, NLibrary::CStream& stream) = 0;

    CStreamPatchManagerBase* GetManager() const { return m_manager; }

private:
    CStreamPatchManagerBase* m_manager;
    EPatchSection m_section;
};

// 64 records of T in the ring; the record of a patch sits in its ring slot.
template <class T> class CStreamPatchHandler : public CStreamPatchHandlerBase
{
public:
    CStreamPatchHandler(CStreamPatchManagerBase* manager, EPatchSection section)
        : CStreamPatchHandlerBase(manager, section)
    {
    }

    bool Create(int px, int pz, NLibrary::CStream& stream) override
    {
        return m_patches[NPatchGrid::RingSlot(px, pz)].CreateFromStream(px, pz, stream);
    }
    bool Load(int px, int pz, NLibrary::CStream& stream) override
    {
        return m_patches[NPatchGrid::RingSlot(px, pz)].Load(px, pz, stream);
    }

    T& GetPatch(int slot) { return m_patches[slot]; }
    const T& GetPatch(int slot) const { return m_patches[slot]; }
    const T& GetPatchAt(int px, int pz) const { return m_patches[NPatchGrid::RingSlot(px, pz)]; }

protected:
    std::array<T, NPatchGrid::kRingSlots> m_patches;
};

// Where each section of a patch file lies, found before any handler reads.
struct SPatchFileLayout
{
    struct SExtent
    {
        uint32_t offset = 0;
        uint32_t size = 0;
    };
    std::array<SExtent, E_SECTION_COUNT> sections;
};

namespace NPatchFile
{
// True when all size bytes arrived (a read that reaches the end is whole too).
bool ReadExactly(NLibrary::CStream& stream, void* buffer, size_t size);

constexpr int kTerrainMapSamples = 132 * 132;
constexpr uint32_t kTerrainMapSectionSize = 4 + 3 * kTerrainMapSamples;
constexpr uint32_t kGameZoneSectionSize = 64 * 64;
constexpr int kMeshNodesPerPatch = 1 + 4 + 16;

// Checks every count and length of a patch file against the bytes there.
// False, with the reason, when anything is missing, out of range or left over.
bool Split(const uint8_t* data, uint32_t size, SPatchFileLayout& layout, std::string& reason);
// "%02d%02d" of the patch, and back.
std::string GetRequestName(int px, int pz);
bool ParseRequestName(const std::string& name, int& px, int& pz);
// "terrain_win32_%02d_%02d.dat" after the patch directory.
std::string GetFileName(const std::string& directory, int px, int pz);
} // namespace NPatchFile

// One ring slot of the manager: which patch its handlers hold, and which one
// is being read for it.
class CStreamTerrainPatch final : public IResourceHandler
{
public:
    void Bind(CStreamPatchManager* manager) { m_manager = manager; }

    // Queues the patch file of the cell at priority 1 and marks it pending.
    void LoadASync(int px, int pz);
    // Removes the pending request from the streamer's queues.
    void CancelLoad();
    // Hands a whole patch file to the handlers; false when it was damaged,
    // in which case no handler saw any of it.
    bool OnPatchData(int px, int pz, const uint8_t* data, uint32_t size);
    void Create(int px, int pz);

    bool ResourceCreated(const std::string& name, const void* data, uint32_t size) override;
    // Dropped or removed by anyone (the loading state clears the queues): the
    // next Update asks again.
    void ResourceCanceled() override { pending = false; }
    void ResourceFailed() override { pending = false; }

    int x = -1;
    int z = -1;
    int pendingX = -1;
    int pendingZ = -1;
    bool pending = false;

private:
    CStreamPatchManager* m_manager = nullptr;
};

// Keeps the patches of an 8 x 8 window around the camera resident.
class CStreamPatchManager : public CSingle<CStreamPatchManager>, public CStreamPatchManagerBase
{
public:
    static constexpr int kDefaultVersion = 4;
    // Metres the view goes past the border of the window's centre patch
    // before the window moves with it.
    static constexpr float kWindowMargin = 1.0f;

    explicit CStreamPatchManager(std::string directory);

    // Once a frame, with the camera position (the origin when there is none).
    void Update(const CVector3f& cameraPosition);
    virtual CStreamTerrainPatch& GetSlot(int px, int pz) = 0;
    virtual bool ReadGlobalData() = 0;

    // True outside 0..63, or when the slot holds the cell and is not pending.
    bool IsPatchResident(int px, int pz);
    // The window the last Update asked for: px, pz in [x0, x0 + 8).
    int GetWindowX() const { return m_windowX; }
    int GetWindowZ() const { return m_windowZ; }
    // Every patch of the current window resident.
    bool IsWindowResident();

    int GetVersion() const { return m_version; }
    const std::string& GetDirectory() const { return m_directory; }

    // Reports a damaged file once per name.
    void ReportDamaged(const std::string& file, const std::string& reason);

protected:
    int m_version = kDefaultVersion;

private:
    // The window's centre patch along one axis: the view's patch, or the
    // previous centre while the view is within the margin of it.
    static int WindowCentre(float coordinate, int previousCentre);
    void VisitCell(int px, int pz);

    std::string m_directory;
    std::set<std::string> m_reported;
    int m_windowX = -1;
    int m_windowZ = -1;
};

// The manager the landscape creates: the 64 ring slots and the world file.
class CStreamPatchManagerInstance final : public CStreamPatchManager
{
public:
    // masterRoot: where "Terrain\Terrain_Win32.dat" lies.
    CStreamPatchManagerInstance(const std::string& masterRoot);
    ~CStreamPatchManagerInstance() override;

    CStreamTerrainPatch& GetSlot(int px, int pz) override { return m_slots[NPatchGrid::RingSlot(px, pz)]; }
    CStreamTerrainPatch& GetSlotAt(int slot) { return m_slots[slot]; }
    // Reads the world file: the version tag, the global height map, the
    // global meshes. False when the file is missing or short.
    bool ReadGlobalData() override;
    static bool ReadVersionHeader(NLibrary::CStream& stream, int& version);

private:
    std::string m_masterRoot;
    std::array<CStreamTerrainPatch, NPatchGrid::kRingSlots> m_slots;
};

// The patch under a world position is resident; true outside the world.
bool IsPatchLoaded(const CVector3f& position);
