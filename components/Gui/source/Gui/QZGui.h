#pragma once
#include "Base/AppSystem.h"

#include <string>
#include <vector>

// Runs the UI presentations for the game.
class CQZGui : public IAppSystem, public CSingle<CQZGui>
{
public:
    const char* GetName() const override { return "CQZGui"; }

    // Queues a UI event for the next UI update.
    void PostEvent(const char* name) { m_queued.emplace_back(name ? name : ""); }
    const std::vector<std::string>& GetQueuedEvents() const { return m_queued; }
    void SetAspectRatio(float ratio) { m_aspectRatio = ratio; }
    float GetAspectRatio() const { return m_aspectRatio; }

private:
    std::vector<std::string> m_queued;
    float m_aspectRatio = 4.0f / 3.0f;
};
