#pragma once

#include "Kernel/VREventRegistrar.h"
#include "Kernel/VRPresentation.h"
#include "Kernel/VRTypes.h"

#include <cstdint>

namespace Vireo
{
class CElement;
class CKernel;
class CSceneGraphContext;

// Marks a presentation that the scene graph context has set up.
class CSceneGraphContextData : public CPresentation::IData
{
public:
    uint32_t GetKey() const override;
};

// The scene graph context's per-presentation side: a kind-0 trigger that
// watches "set" and "setbatch" and the listeners of the built-in events.
class CSceneGraphTraverserBridge
{
public:
    CSceneGraphTraverserBridge(CKernel* kernel, CSceneGraphContext* context);
    ~CSceneGraphTraverserBridge();
    CSceneGraphTraverserBridge(const CSceneGraphTraverserBridge&) = delete;
    CSceneGraphTraverserBridge& operator=(const CSceneGraphTraverserBridge&) = delete;

    static void OnPresentationEvent(int32_t kind, void* data, void* userData);

private:
    void SetUp(CPresentation* presentation);
    void TakeDown(CPresentation* presentation);
    CElement* TargetOf(const ELEMENTREF* event) const;
    void ActivateComponents(CElement* element, CPresentation* presentation);

    static bool OnSetWatch(const ELEMENTREF* event, void* userData);
    static bool OnSet(const ELEMENTREF* event, void* userData, intptr_t listenerData);
    static bool OnRestart(const ELEMENTREF* event, void* userData, intptr_t listenerData);
    static bool OnPlay(const ELEMENTREF* event, void* userData, intptr_t listenerData);
    static bool OnPause(const ELEMENTREF* event, void* userData, intptr_t listenerData);
    static bool OnGoToTime(const ELEMENTREF* event, void* userData, intptr_t listenerData);
    static bool OnUpdate(const ELEMENTREF* event, void* userData, intptr_t listenerData);

    // Shared by every bridge; the bridge goes in the listener data.
    static CHandleEventTriggers s_SetListener;

    CKernel* m_Kernel;
    CSceneGraphContext* m_Context;
    CEventProcessorTriggers* m_ProcessorTrigger = nullptr;
    CHandleEventTriggers* m_SlideChange = nullptr;
    CHandleEventTriggers* m_Play = nullptr;
    CHandleEventTriggers* m_Pause = nullptr;
    CHandleEventTriggers* m_GoToTime = nullptr;
    CHandleEventTriggers* m_Update = nullptr;
};

// Makes presentations live: on every update it advances a presentation's
// time and rebuilds its list of live elements, keeps the cached node state
// right through the hub's attribute listeners, and runs the built-in events
// ("set", "setbatch", "play", "pause", "gototime", "onslidechange"). Create
// it before the presentations it serves are added; destroy it after they
// are removed.
class CSceneGraphContext
{
public:
    explicit CSceneGraphContext(CKernel* kernel);
    ~CSceneGraphContext();
    CSceneGraphContext(const CSceneGraphContext&) = delete;
    CSceneGraphContext& operator=(const CSceneGraphContext&) = delete;

    CKernel* GetKernel() const { return m_Kernel; }
    CPresentation* GetFocusedPresentation() const { return m_FocusedPresentation; }
    CSceneGraphContextData* GetFocusedData() const { return m_FocusedData; }

private:
    friend class CSceneGraphTraverserBridge;
    void Focus(CPresentation* presentation);

    CKernel* m_Kernel;
    CSceneGraphTraverserBridge* m_Bridge = nullptr;
    CPresentation* m_FocusedPresentation = nullptr;
    CSceneGraphContextData* m_FocusedData = nullptr;
};
} // namespace Vireo
