#include "GameSystem/Resources/EntityLoader.h"

#include "Base/Debug.h"
#include "GameSystem/Resources/ResourceStreamer.h"

CEntityLoader::CEntityLoader() : m_request(std::make_unique<CResourceLoadRequest>()) {}

CEntityLoader::~CEntityLoader() { CResourceLoadRequest::Cancel(*m_request); }

bool CEntityLoader::SetEntityFile(const std::string& name)
{
    // A load of the same file in progress goes on; anything else starts over.
    if (name != m_entityFile || !IsEntityLoading())
    {
        CResourceLoadRequest::Cancel(*m_request);
        m_loaded = false;
        m_resources.clear();
    }
    m_entityFile = name;
    return !m_entityFile.empty();
}

bool CEntityLoader::IsEntityLoading() const
{
    return m_request->loader != nullptr || !m_request->requestedFile.empty();
}

void CEntityLoader::UpdateEntityLoad()
{
    if (m_loaded || m_entityFile.empty())
        return;
    CResourceStreamer* streamer = m_streamer ? m_streamer : CResourceStreamer::GetInstance();
    if (!streamer)
    {
        DebugPrintf("CEntityLoader: no resource streamer to load %s\n", m_entityFile.c_str());
        Finish(true);
        return;
    }
    m_request->streamer = streamer;
    if (!IsEntityLoading())
        m_request->requestedFile = m_entityFile;
    m_finished = false;
    CResourceLoadRequest::Start(*m_request, *this);
    if (m_finished)
        return;
    // A damaged file stops the request for good: end it as a failure rather
    // than wait on it forever.
    if (m_request->loader && m_request->loader->IsFailed())
    {
        CResourceLoadRequest::Cancel(*m_request);
        Finish(true);
    }
}

void CEntityLoader::CancelEntityLoad()
{
    CResourceLoadRequest::Cancel(*m_request);
    m_resources.clear();
}

void CEntityLoader::OnResourceLoadCompleted(CResourceLoadRequest& request, int32_t result)
{
    const bool failed = result != RESULT_SUCCESS;
    if (!failed && request.loader)
        m_resources = request.loader->GetResources();
    Finish(failed);
}

void CEntityLoader::Finish(bool failed)
{
    m_finished = true;
    m_loaded = true;
    OnEntityLoaded(failed);
}
