/*
 * Drives the loading of one entity file from request to answer. SetEntityFile marks a load as
 * pending, and AdvanceLoad then passes the file to a CResourceLoadRequest and steps it on each
 * call. The request reports back through OnResourceLoadCompleted, which stores the entity set and
 * resources before Answer calls the derived class's OnEntityLoaded.
 */
#include "GameSystem/Resources/EntityLoader.h"

#include "Base/Debug.h"
#include "GameSystem/Resources/ResourceLoader.h"
#include "GameSystem/Resources/ResourceStreamer.h"

CEntityLoader::CEntityLoader(CResourceStreamer* streamer, IResourceWorld* world)
    : m_streamer(streamer), m_world(world)
{
}

CEntityLoader::~CEntityLoader() { CancelLoad(); }

bool CEntityLoader::SetEntityFile(const std::string& name)
{
    if (m_loadRequest && m_loadRequest->currentFile.find(name) == std::string::npos)
        m_requestLoaded = false;
    m_loadedEntity.reset();
    m_loadedResources.clear();
    m_entityFile = name;
    m_loadPending = !m_entityFile.empty();
    return !m_entityFile.empty();
}

void CEntityLoader::AdvanceLoad()
{
    if (!m_loadPending)
        return;
    // Checked here because the request dereferences the global streamer when it was given none.
    if (!m_streamer && !CResourceStreamer::GetInstance())
    {
        DebugPrintf("CEntityLoader: no resource streamer to load %s\n", m_entityFile.c_str());
        Answer(true);
        return;
    }
    if (!m_loadRequest)
        m_loadRequest = std::make_unique<CResourceLoadRequest>();
    CResourceLoadRequest& request = *m_loadRequest;
    request.streamer = m_streamer;
    request.world = m_world;
    // Start empties requestedFile once loading has begun but keeps it while the streamer is busy,
    // so the name is filled in only when nothing is loading or waiting.
    if (!request.loader && request.requestedFile.empty())
        request.requestedFile = m_entityFile;
    // A load that failed after it started is never answered by the request.
    if (request.loader && request.loader->IsFailed())
    {
        CResourceLoadRequest::Cancel(request);
        Answer(true);
        return;
    }
    CResourceLoadRequest::Start(request, *this);
}

void CEntityLoader::CancelLoad()
{
    if (m_loadRequest)
        CResourceLoadRequest::Cancel(*m_loadRequest);
    m_loadPending = false;
    m_requestLoaded = false;
}

void CEntityLoader::OnResourceLoadCompleted(CResourceLoadRequest& request, int32_t result)
{
    const bool failed = result != RESULT_SUCCESS;
    // Copied now, since the request destroys its loader as soon as this call returns.
    if (!failed && request.loader)
        m_loadedResources = request.loader->GetResources();
    if (!failed)
    {
        // The manager's container form; a temporary manager would clear the
        // process's instance when it goes.
        if (const CExportedEntityManager* manager = CExportedEntityManager::GetInstance())
            m_loadedEntity = manager->CreateObjectContainer(request);
        else if (request.loader)
        {
            // Detach gives up the pointer without releasing it, so the shared pointer takes over
            // that one reference and its deleter gives it back.
            TRefPtr<CExportedEntity> reference = request.loader->GetEntities();
            m_loadedEntity = std::shared_ptr<CExportedEntity>(reference.Detach(),
                                                              [](CExportedEntity* set) { set->Release(); });
        }
        m_requestLoaded = true;
    }
    Answer(failed);
}

void CEntityLoader::Answer(bool failed)
{
    // Cleared before the callback, so that a SetEntityFile made inside OnEntityLoaded leaves the
    // new load pending.
    m_loadPending = false;
    OnEntityLoaded(failed);
}
