#pragma once
// Pictures of one drawn frame, pass by pass: after each pass that drew, the
// target it drew into is saved as PREFIX_NN_NAME.png, so that whatever shows
// in the finished frame can be traced to the pass that put it there. A
// debugging aid of headless runs (the run script's capture_passes).
#include <cstdint>
#include <string>

namespace NGraphicsEngine
{
class IRenderPass;
struct SRenderTargetSet;

class CPassCapture
{
public:
    // The next frame drawn is captured under the prefix (a path without
    // its ending; relative to the working folder).
    void Request(std::string prefix) { m_pending = std::move(prefix); }
    bool IsPending() const { return !m_pending.empty(); }
    bool IsActive() const { return m_active; }

    // Around one frame's draw: a pending request becomes active; the end
    // reports what was written.
    void BeginFrame();
    void EndFrame();

    // After a pass has drawn: its own target, or the current one.
    void AfterPass(IRenderPass& pass);
    // A picture of a target under a name of its own (the post chain's steps).
    void Capture(const char* name, const SRenderTargetSet* target, int32_t instances = -1);

    int GetWrittenCount() const { return m_written; }

private:
    std::string m_pending;
    std::string m_prefix;
    bool m_active = false;
    bool m_failed = false;
    int m_index = 0;
    int m_written = 0;
};
} // namespace NGraphicsEngine
