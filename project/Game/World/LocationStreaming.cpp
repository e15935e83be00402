/*
 * Streams pieces of the world in and out around a position, with at most one load and one unload
 * in progress. World files fill a list of boxed far and near entries, while global and dynamic
 * requests go to two lists with unbounded boxes. UpdateStreaming handles queued releases, polls
 * the running operation, then starts an unload or, if there is none, a load. A loaded entry passes
 * from m_loading to m_active and stays there until its unload has ended. Those members hold raw
 * pointers into the deques, which stay valid because entries are only appended or reused in place
 * until ClearLocations.
 */
#include "Game/World/LocationStreaming.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "GameSystem/World/GameObjectFactoryInterface.h"
#include "GameSystem/World/LocationRecord.h"
#include "Graphics/ModelCollection.h"

#include <algorithm>
#include <cfloat>
#include <utility>

namespace
{
uint32_t LocationKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Strict containment on the ground plane, the box shrunk by margin there.
bool ContainsOnGround(const SLocationInfo& entry, const CVector3f& position, float marginX, float marginZ)
{
    // A position on the edge counts as outside, and y plays no part. With x from 0 to 1000 and a
    // margin of 10, x = 10 is outside and x = 11 is inside.
    return entry.minimum.x + marginX < position.x && position.x < entry.maximum.x - marginX &&
           entry.minimum.z + marginZ < position.z && position.z < entry.maximum.z - marginZ;
}

// The distance to the nearest face of the box, over all three axes.
float NearestFaceDistance(const SLocationInfo& entry, const CVector3f& position)
{
    const float x = std::min(position.x - entry.minimum.x, entry.maximum.x - position.x);
    const float y = std::min(position.y - entry.minimum.y, entry.maximum.y - position.y);
    const float z = std::min(position.z - entry.minimum.z, entry.maximum.z - position.z);
    // Positive inside the box, negative past a face. ContainsOnGround ignores y, so a position
    // above the box can still get here and then yields a negative value.
    return std::min({x, y, z});
}

// The test for global and dynamic entries, which load on request. World entries are chosen by
// position in PickWorldEntry, which does not look at loadRequested.
bool IsCandidate(const SLocationInfo& entry)
{
    return entry.state == SLocationInfo::STATE_USABLE && !entry.location && entry.loadRequested && entry.name;
}
} // namespace

CLocationStreaming::CLocationStreaming(TLocationFactory factory, TEventSink events)
    : m_factory(std::move(factory)), m_events(std::move(events))
{
}

CLocationStreaming::~CLocationStreaming() { ClearLocations(); }

// --- the files ---------------------------------------------------------------

void CLocationStreaming::ReadGlobalLocations(const CPropertyContainer& file)
{
    // Stays set until StartLoadAt finds no global candidate left, or finds a dynamic one.
    m_globalLoading = true;
    // Children without "file" count too, and the extra room serves later requests: 12 children on
    // an empty list give a capacity of 32.
    m_globalCapacity = m_global.size() + file.CountChildren() + kExtraGlobalEntries;
    for (auto child = file.FirstChild(); child != file.End(); child = file.NextChild(child))
    {
        std::string name;
        if (!file.ChildAt(child).GetString(LocationKey("file"), name))
            continue;
        // AddRequest marks the entry KIND_REQUESTED. KIND_GLOBAL makes StartLoad read it from
        // "Global/" and makes its own unload keep the name.
        if (SLocationInfo* entry = AddRequest(m_global, m_globalCapacity, name))
            entry->kind = SLocationInfo::KIND_GLOBAL;
    }
}

void CLocationStreaming::ReadWorldFile(const CPropertyContainer& file)
{
    size_t count = 0;
    // Counted before adding, because AddLocationInfo refuses whatever exceeds the reserved
    // capacity.
    for (auto child = file.FirstChild(); child != file.End(); child = file.NextChild(child))
        count += file.ChildAt(child).Contains(LocationKey("file")) ? 1 : 0;
    ReserveWorldLocations(count);
    for (auto child = file.FirstChild(); child != file.End(); child = file.NextChild(child))
    {
        const CPropertyContainer& node = file.ChildAt(child);
        std::string name;
        if (!node.GetString(LocationKey("file"), name))
            continue;
        CVector3f minimum(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        CVector3f maximum(FLT_MAX, FLT_MAX, FLT_MAX);
        // Both corners go through temporaries, so a node with only one of them keeps the fully
        // unbounded box.
        CVector3f readMin;
        CVector3f readMax;
        if (node.GetVec3(LocationKey("MinWorldPos"), readMin) &&
            node.GetVec3(LocationKey("MaxWorldPos"), readMax))
        {
            minimum = readMin;
            maximum = readMax;
        }
        float padding = 0.0f;
        node.GetFloat(LocationKey("FarPadding"), padding);
        AddLocationInfo(name, minimum, maximum, false, padding);
    }
}

void CLocationStreaming::ReserveWorldLocations(size_t count)
{
    if (m_worldReserved)
        return;
    // Two entries per location, far and near: 5 locations on an empty list give a capacity of 10.
    // Later calls change nothing until ClearLocations lifts the reservation.
    m_worldCapacity = m_world.size() + 2 * count;
    m_worldReserved = true;
}

bool CLocationStreaming::AddLocationInfo(const std::string& name, const CVector3f& minimum,
                                         const CVector3f& maximum, bool flag, float farPadding)
{
    (void)flag;
    // Checks room for the pair at once, so a far entry is not added without its near twin.
    if (m_world.size() + 2 > m_worldCapacity)
    {
        DebugPrintf("You've reached the maximum number of location infos: %d\n",
                    static_cast<int>(m_world.size()));
        return false;
    }
    const auto shared = std::make_shared<const std::string>(name);
    CLocationBox farBox;
    farBox.SetGrown(minimum, maximum, farPadding);
    CLocationBox nearBox;
    nearBox.SetShrunk(minimum, maximum);
    // The far entry goes in first, so RequestLocation, which walks forwards, meets it before the
    // near one.
    for (const auto& [kind, box] :
         {std::pair{SLocationInfo::KIND_FAR, &farBox}, {SLocationInfo::KIND_NEAR, &nearBox}})
    {
        SLocationInfo& entry = m_world.emplace_back();
        entry.name = shared;
        entry.kind = kind;
        entry.loadRequested = true;
        entry.minimum = box->min;
        entry.maximum = box->max;
    }
    return true;
}

// --- requests ----------------------------------------------------------------

SLocationInfo* CLocationStreaming::AddRequest(std::deque<SLocationInfo>& list, size_t capacity,
                                              const std::string& name)
{
    SLocationInfo* entry = nullptr;
    // An entry with neither name nor location has been released and can be taken over. The search
    // runs from the back, and only when it finds nothing does the list grow.
    for (auto it = list.rbegin(); it != list.rend() && !entry; ++it)
        if (!it->name && !it->location)
            entry = &*it;
    if (!entry && list.size() < capacity)
        entry = &list.emplace_back();
    if (!entry)
        return nullptr;
    *entry = SLocationInfo();
    entry->name = std::make_shared<const std::string>(name);
    entry->kind = SLocationInfo::KIND_REQUESTED;
    entry->loadRequested = true;
    // An unbounded box keeps StartUnloadOutside from seeing the position as outside, so a request
    // leaves memory only when an unload is asked for.
    entry->minimum = CVector3f(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    entry->maximum = CVector3f(FLT_MAX, FLT_MAX, FLT_MAX);
    return entry;
}

// Flags the first entry of that name that holds no location, and adds none. The result is false
// for an unknown name and also when its entries all hold a location already. The state is left
// alone, so a failed or disabled entry is still passed over by the picks.
bool CLocationStreaming::RequestLocation(const std::string& name)
{
    for (std::deque<SLocationInfo>* list : {&m_global, &m_world, &m_dynamic})
        for (SLocationInfo& entry : *list)
        {
            if (!entry.HasName(name) || entry.location)
                continue;
            entry.loadRequested = true;
            entry.unloadRequested = false;
            return true;
        }
    return false;
}

// Unlike RequestLocation, an entry that already holds its location counts as success and is left
// as it is. An unknown name gets a new entry, and false means the list was full.
bool CLocationStreaming::RequestIn(std::deque<SLocationInfo>& list, size_t capacity, const std::string& name)
{
    for (SLocationInfo& entry : list)
    {
        if (!entry.HasName(name))
            continue;
        if (!entry.location)
        {
            entry.loadRequested = true;
            entry.unloadRequested = false;
        }
        return true;
    }
    return AddRequest(list, capacity, name) != nullptr;
}

// Entries added here keep KIND_REQUESTED, so StartLoad uses the name as the path, without
// "Global/".
bool CLocationStreaming::RequestGlobalLocation(const std::string& name)
{
    return RequestIn(m_global, m_globalCapacity, name);
}

bool CLocationStreaming::RequestDynamicLocation(const std::string& name)
{
    return RequestIn(m_dynamic, kDynamicEntries, name);
}

// --- unloading ---------------------------------------------------------------

void CLocationStreaming::RemoveActive(const SLocationInfo& entry)
{
    m_active.erase(std::remove(m_active.begin(), m_active.end(), &entry), m_active.end());
}

// Frees the first global entry of that name that holds no location. Without a name, AddRequest can
// reuse it.
void CLocationStreaming::ReleaseGlobalName(const std::string& name)
{
    for (SLocationInfo& entry : m_global)
        if (entry.HasName(name) && !entry.location)
        {
            entry.name.reset();
            return;
        }
}

// Drops the location at once, without waiting for STATE_UNLOADING to pass, and clears every trace
// of the entry in m_active, m_loading and m_unloading. The entry itself stays in its list with its
// state unchanged.
void CLocationStreaming::UnloadEntry(SLocationInfo& entry)
{
    if (entry.location)
    {
        RemoveActive(entry);
        entry.location.Reset();
    }
    entry.loadRequested = false;
    entry.unloadRequested = false;
    if (m_loading == &entry)
        m_loading = nullptr;
    if (m_unloading == &entry)
        m_unloading = nullptr;
    // Comes after the location is reset, since ReleaseGlobalName skips entries that still hold
    // one.
    if (entry.kind == SLocationInfo::KIND_REQUESTED && entry.name)
    {
        const auto name = entry.name; // the entry's own text may be the one released
        ReleaseGlobalName(*name);
    }
}

// Works in three passes: the running load and unload, then the active entries, then global and
// dynamic requests that hold no location. atOnce affects only the second pass; the other two act
// immediately either way.
bool CLocationStreaming::UnloadMatching(const std::string& name, bool atOnce)
{
    bool matched = false;
    for (SLocationInfo* running : {m_loading, m_unloading})
        if (running && running->HasName(name))
        {
            UnloadEntry(*running);
            matched = true;
        }
    int worldEntries = 0;
    // A copy, because UnloadEntry erases from m_active during the loop.
    const std::vector<SLocationInfo*> active = m_active;
    for (SLocationInfo* entry : active)
    {
        if (!entry->HasName(name))
            continue;
        matched = true;
        if (atOnce)
        {
            UnloadEntry(*entry);
            continue;
        }
        // Only marked here; StartUnloadOutside later picks it up, one entry at a time.
        if (entry->location)
            entry->unloadRequested = true;
        entry->loadRequested = false;
        // A global or requested name ends the search at its first entry, a world name at its
        // second, once both the far and the near variant are marked. The comparison relies on the
        // order of EKind.
        if (entry->kind < SLocationInfo::KIND_FAR || ++worldEntries == 2)
            break;
    }
    // Withdraws requests that have not started loading, so StartLoadAt no longer finds them.
    for (std::deque<SLocationInfo>* list : {&m_global, &m_dynamic})
        for (SLocationInfo& entry : *list)
            if (entry.HasName(name) && !entry.location)
            {
                UnloadEntry(entry);
                matched = true;
            }
    return matched;
}

bool CLocationStreaming::RequestUnloadLocation(const std::string& name)
{
    return UnloadMatching(name, false);
}

bool CLocationStreaming::UnloadLocation(const std::string& name) { return UnloadMatching(name, true); }

// An entry whose unload is still running counts as loaded, because it leaves m_active only when
// the poll sees the unload end.
bool CLocationStreaming::IsLocationLoaded(const std::string& name) const
{
    return std::any_of(m_active.begin(), m_active.end(), [&](const SLocationInfo* entry) {
        return entry->HasName(name) && entry->location && entry != m_loading;
    });
}

// Touches world entries only, including one still loading. They remain in the list, and the usable
// ones can be picked again at the next step.
void CLocationStreaming::UnloadAllLocations()
{
    for (SLocationInfo& entry : m_world)
        if (entry.location)
            UnloadEntry(entry);
}

void CLocationStreaming::ClearLocations()
{
    for (std::deque<SLocationInfo>* list : {&m_global, &m_world, &m_dynamic})
    {
        // Entries are unloaded before the list is cleared, so no raw pointer to them is left in
        // use.
        for (SLocationInfo& entry : *list)
            UnloadEntry(entry);
        list->clear();
    }
    m_active.clear();
    m_releaseList.clear();
    m_loading = nullptr;
    m_unloading = nullptr;
    m_busy = false;
    // Lets the next world file reserve its own capacity.
    m_worldReserved = false;
    m_worldCapacity = 0;
}

// Without force, only far and near loads are cancelled and a global or requested one runs on.
void CLocationStreaming::CancelLocationLoad(bool force)
{
    if (m_loading && (force || m_loading->kind >= SLocationInfo::KIND_FAR))
        UnloadEntry(*m_loading);
}

// Applies to both variants. Enabling also turns STATE_FAILED back into STATE_USABLE, so a failed
// location gets another try. Disabling does not unload a location that is already in.
void CLocationStreaming::SetLocationDisabled(const std::string& name, bool disabled)
{
    for (SLocationInfo& entry : m_world)
        if (entry.HasName(name))
            entry.state = disabled ? SLocationInfo::STATE_DISABLED : SLocationInfo::STATE_USABLE;
}

// Compares addresses only and does not use the object. The entry's own reference is not reset
// here.
void CLocationStreaming::ForgetLocationObject(const CLocation* location)
{
    m_active.erase(
        std::remove_if(m_active.begin(), m_active.end(),
                       [&](const SLocationInfo* entry) { return entry->location.Get() == location; }),
        m_active.end());
    if (m_loading && m_loading->location.Get() == location)
        m_loading = nullptr;
}

// Either output may be null if the caller does not need it. An output is set to null when that
// variant is missing, and the first match of each kind wins.
bool CLocationStreaming::FindWorldLocation(const std::string& name, SLocationInfo** nearEntry,
                                           SLocationInfo** farEntry)
{
    SLocationInfo* foundNear = nullptr;
    SLocationInfo* foundFar = nullptr;
    for (SLocationInfo& entry : m_world)
    {
        if (!entry.HasName(name))
            continue;
        SLocationInfo*& slot = entry.kind == SLocationInfo::KIND_NEAR ? foundNear : foundFar;
        if (!slot)
            slot = &entry;
    }
    if (nearEntry)
        *nearEntry = foundNear;
    if (farEntry)
        *farEntry = foundFar;
    return foundNear || foundFar;
}

// --- streaming ---------------------------------------------------------------

void CLocationStreaming::UpdateStreaming(const CVector3f& position)
{
    // The list is emptied before the loop, so a release queued while entries unload waits for the
    // next step. The taken list also keeps each location alive until the loop ends.
    for (const TRefPtr<CLocation>& location : std::exchange(m_releaseList, {}))
        for (SLocationInfo& entry : m_world)
            if (entry.location.Get() == location.Get())
            {
                UnloadEntry(entry);
                // Set after the unload, so that PickWorldEntry does not load the released location
                // again.
                entry.state = SLocationInfo::STATE_FAILED;
            }
    PollLocationStreaming();
    // Unloads go first: while one runs, no new load starts. A load already in progress does not
    // stop an unload from starting.
    if (StartUnloadOutside(position))
        return;
    if (!m_loading)
        StartLoadAt(position);
}

void CLocationStreaming::PollLocationStreaming()
{
    // The unload is polled first, and a running load gets no Update from here until it has ended.
    if (m_unloading)
    {
        SLocationInfo& entry = *m_unloading;
        // This second reference keeps the location alive through Update, even if the entry gives
        // up its own.
        const TRefPtr<CLocation> location = entry.location;
        if (location)
            location->Update();
        if (!location || location->GetState() != CResourceContainer::STATE_UNLOADING)
        {
            m_unloading = nullptr;
            RemoveActive(entry);
            entry.location.Reset();
            // The state is not changed, so a world entry can load again when the position returns.
            entry.unloadRequested = false;
            if (entry.kind == SLocationInfo::KIND_REQUESTED && entry.name)
            {
                const auto name = entry.name;
                ReleaseGlobalName(*name);
            }
        }
    }
    else if (m_loading)
    {
        SLocationInfo& entry = *m_loading;
        const TRefPtr<CLocation> location = entry.location;
        if (location)
            location->Update();
        // Update may have ended this load already, so m_loading is compared again before the load
        // is finished.
        if (!location || location->HasLoadFailed())
            FailLoad(entry);
        else if (m_loading == &entry && location->GetState() == CResourceContainer::STATE_LOADED)
            FinishLoad(entry);
    }
    m_busy = m_loading || m_unloading;
}

void CLocationStreaming::FinishLoad(SLocationInfo& entry)
{
    entry.loadRequested = false;
    // The entry is settled as active before any event goes out, so a handler that asks about it
    // finds it loaded.
    m_loading = nullptr;
    m_active.push_back(&entry);
    static const char* const kKindNames[] = {"global", "requested", "far", "near"};
    const CLocation* location = entry.location.Get();
    CResourceLoader* loader = location ? location->GetLoader() : nullptr;
    const auto* placed =
        location ? dynamic_cast<const CModelCollection*>(location->GetModelCollection().get()) : nullptr;
    DebugPrintf("CGameWorld: location \"%s\" (%s) loaded, %zu objects, %zu roads, %zu collision bodies, %zu "
                "particle data, %u placed models, %zu model batches\n",
                entry.name ? entry.name->c_str() : "", kKindNames[entry.kind & 3],
                location ? location->GetObjectList().GetCount() : size_t{0},
                location ? location->GetRoads().size() : size_t{0},
                loader ? loader->GetCollisionInstances().size() : size_t{0},
                location ? location->GetParticleData().size() : size_t{0},
                placed ? placed->GetInstanceCount() : 0u,
                location ? location->GetBatches().size() : size_t{0});
    // Built before the entry may be unloaded and sent afterwards. A global "palette" gives
    // "palette.FinishedLoading"; far and near entries send only the general event.
    std::string finished;
    if (entry.kind <= SLocationInfo::KIND_REQUESTED && entry.name)
    {
        const std::string name = *entry.name;
        finished = name + ".FinishedLoading";
        // Such locations only need to be read once.
        if (name == "particles" || name == "palette")
            UnloadEntry(entry);
    }
    if (m_events)
    {
        m_events("__LocationFinishedLoading");
        if (!finished.empty())
            m_events(finished);
    }
}

// A load that broke off ends as one that never started, so that streaming
// goes on with the next location.
void CLocationStreaming::FailLoad(SLocationInfo& entry)
{
    DebugPrintf("CGameWorld: location \"%s\" failed to load\n", entry.name ? entry.name->c_str() : "");
    m_loading = nullptr;
    entry.location.Reset();
    // The picks require STATE_USABLE, so the load is not retried at every step.
    entry.state = SLocationInfo::STATE_FAILED;
}

bool CLocationStreaming::StartUnloadOutside(const CVector3f& position)
{
    if (m_unloading)
        return true;
    for (auto it = m_active.rbegin(); it != m_active.rend(); ++it)
    {
        SLocationInfo& entry = **it;
        // No margin here, while loading asks for m_margin. With the default of 10, a box from 0 to
        // 1000 loads once x is above 10 but unloads only at 0 or below, so small moves at the edge
        // do not cause repeated loading.
        if (ContainsOnGround(entry, position, 0.0f, 0.0f) && !entry.unloadRequested)
            continue;
        m_unloading = &entry;
        // Only starts the unload; PollLocationStreaming completes it and takes the entry out of
        // m_active.
        if (entry.location)
            entry.location->RequestUnload();
        m_busy = true;
        return true;
    }
    return false;
}

SLocationInfo* CLocationStreaming::PickWorldEntry(const CVector3f& position)
{
    SLocationInfo* best = nullptr;
    float bestDistance = 0.0f;
    for (auto it = m_world.rbegin(); it != m_world.rend(); ++it)
    {
        SLocationInfo& entry = *it;
        const bool isNear = entry.kind == SLocationInfo::KIND_NEAR;
        if (entry.state != SLocationInfo::STATE_USABLE || entry.location || !entry.name ||
            !(isNear ? m_nearEnabled : m_farEnabled) ||
            !ContainsOnGround(entry, position, m_margin.x, m_margin.z))
            continue;
        const float distance = NearestFaceDistance(entry, position);
        const bool bestIsNear = best && best->kind == SLocationInfo::KIND_NEAR;
        // Near beats far whatever the distance, and within one kind the position deepest inside
        // its box wins. Near entries at 40 and 25 and a far one at 90 give the near one at 40. On
        // a tie the entry earlier in the list wins, as the walk runs backwards.
        if (!best || (isNear && !bestIsNear) || (isNear == bestIsNear && distance >= bestDistance))
        {
            best = &entry;
            bestDistance = distance;
        }
    }
    return best;
}

bool CLocationStreaming::IsFarActive(const std::string& name) const
{
    return std::any_of(m_active.begin(), m_active.end(), [&](const SLocationInfo* entry) {
        return entry->kind == SLocationInfo::KIND_FAR && entry->HasName(name);
    });
}

void CLocationStreaming::StartLoadAt(const CVector3f& position)
{
    if (m_loading)
        return;
    SLocationInfo* candidate = nullptr;
    SLocationInfo* dynamic = nullptr;
    for (SLocationInfo& entry : m_dynamic)
        if (IsCandidate(entry))
        {
            dynamic = &entry;
            break;
        }
    SLocationInfo* global = nullptr;
    // Dynamic requests come before global ones, and world entries are considered only when neither
    // is waiting.
    if (!dynamic)
        for (auto it = m_global.rbegin(); it != m_global.rend() && !global; ++it)
            if (IsCandidate(*it))
                global = &*it;
    if ((dynamic || !global) && m_globalLoading)
    {
        m_globalsFinished = true;
        m_globalLoading = false;
    }
    candidate = dynamic ? dynamic : global;
    if (!candidate)
        candidate = PickWorldEntry(position);
    // A near variant loads only after its far twin is active. Inside both boxes the pick is near,
    // so this step loads the far twin instead, and a later step gets the near one. If the twin is
    // failed, disabled or already holds a location, nothing starts in this step.
    if (candidate && candidate->kind == SLocationInfo::KIND_NEAR && !IsFarActive(*candidate->name))
    {
        SLocationInfo* farTwin = nullptr;
        FindWorldLocation(*candidate->name, nullptr, &farTwin);
        candidate = farTwin && farTwin->state == SLocationInfo::STATE_USABLE && !farTwin->location ? farTwin
                                                                                                   : nullptr;
    }
    if (candidate)
        StartLoad(*candidate);
}

// Needs an entry with a name. If there is no factory, no object or the archive is refused, the
// entry becomes STATE_FAILED and m_loading stays as it was.
void CLocationStreaming::StartLoad(SLocationInfo& entry)
{
    TRefPtr<CLocation> location =
        m_factory ? m_factory(entry.kind == SLocationInfo::KIND_NEAR) : TRefPtr<CLocation>();
    if (!location)
    {
        entry.state = SLocationInfo::STATE_FAILED;
        return;
    }
    // Each corner is halved before adding, so the sum cannot overflow with huge bounds. From 100
    // to 300 gives 50 + 150 = 200, and an unbounded box gives 0.
    location->SetCentre(CVector3f(entry.minimum.x * 0.5f + entry.maximum.x * 0.5f,
                                  entry.minimum.y * 0.5f + entry.maximum.y * 0.5f,
                                  entry.minimum.z * 0.5f + entry.maximum.z * 0.5f));
    const std::string& name = *entry.name;
    bool started = false;
    switch (entry.kind)
    {
    case SLocationInfo::KIND_REQUESTED:
        started = location->LoadPlainArchive(name);
        break;
    case SLocationInfo::KIND_GLOBAL:
        started = location->LoadPlainArchive("Global/" + name);
        break;
    default:
        // LoadVariantArchive adds the suffix, so "city" becomes "Locations/city.nl" or
        // "Locations/city.fl".
        started = location->LoadVariantArchive("Locations/" + name);
        break;
    }
    if (!started)
    {
        entry.state = SLocationInfo::STATE_FAILED;
        return;
    }
    // Stored only after a successful start; a refused location goes away with the local reference.
    entry.location = std::move(location);
    m_loading = &entry;
    m_busy = true;
}
