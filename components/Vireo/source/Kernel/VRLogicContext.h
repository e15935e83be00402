#pragma once

#include "Kernel/VREventRegistrar.h"
#include "Kernel/VRKernelSTL.h"
#include "Kernel/VRPresentation.h"
#include "Kernel/VRPresentationDataSet.h"
#include "Kernel/VRTypes.h"

#include <cstdint>

namespace Vireo
{
class CAttributeMap;
class CElement;
class CKernel;
class CLogicContext;
class CVariantHeap;
struct CElementCreationTriggers;

// The rules of one presentation, filed by (rule target, rule name); each
// entry carries the rule element's reference.
class CLogicContextData : public CPresentation::IData
{
public:
    static constexpr size_t kMatchReserve = 1024;

    CLogicContextData(CLogicContext* context, CPresentation* presentation);
    ~CLogicContextData() override;
    CLogicContextData(const CLogicContextData&) = delete;
    CLogicContextData& operator=(const CLogicContextData&) = delete;

    uint32_t GetKey() const override;
    CPresentation* GetPresentation() const { return m_Presentation; }
    const CEventRegistrar& GetRules() const { return m_Rules; }
    size_t GetRuleCount() const { return m_Filed.size(); }
    bool IsFiled(const ELEMENTREF& rule) const { return m_Filed.count(rule) != 0; }

private:
    friend class CLogicContext;
    template <class> friend class TPresentationDataSet;
    friend class CEventTraverserBridge;

    // The key a rule was filed under: it leaves by the same key, whatever
    // its attributes say by then.
    struct SFiling
    {
        ELEMENTREF m_Target;
        int32_t m_NameKey;
    };

    void File(const CElement& rule);
    void Unfile(const ELEMENTREF& rule);
    int32_t DepthOf(const ELEMENTREF& event) const;
    void NoteDepth(const ELEMENTREF& event, int32_t depth);
    void EndBracket();

    CEventRegistrar m_Rules;
    CEventRegistrar::TListenerList m_Matches;
    bool m_Matching = false;
    TMap<ELEMENTREF, SFiling> m_Filed;
    // How many raised results lead to an event within the current focus
    // bracket; a chain longer than the rule count has gone round a cycle.
    TMap<ELEMENTREF, int32_t> m_ChainDepth;
    bool m_CycleReported = false;
    CPresentation* m_Presentation;
    CLogicContext* m_Context; // null once the context is gone
    bool m_TriggerAdded = false;
};

// Follows the kernel's presentations for the logic context and plugs the
// rule matcher into each one's event processor (kind 0).
class CEventTraverserBridge
{
public:
    static constexpr int32_t kPriority = 0x3FFFFFFF;

    CEventTraverserBridge(CKernel* kernel, CLogicContext* context);
    ~CEventTraverserBridge();
    CEventTraverserBridge(const CEventTraverserBridge&) = delete;
    CEventTraverserBridge& operator=(const CEventTraverserBridge&) = delete;

    static void OnPresentationEvent(int32_t kind, void* data, void* userData);
    CEventProcessorTriggers* GetTrigger() { return &m_Trigger; }

private:
    static bool OnEvent(const ELEMENTREF* event, void* userData);
    void SetUp(CPresentation* presentation);
    void TakeDown(CPresentation* presentation);

    CKernel* m_Kernel;
    CLogicContext* m_Context;
    CEventProcessorTriggers m_Trigger;
};

// Declarative event rules: an element of class "logicevent" names an event
// and lists result events; when a matching event is processed in its
// presentation, one "eventref" standing for all the results is queued there.
// Create it before the presentations it serves are added. When it dies it
// takes its matcher out of every presentation; their rules stay with them.
class CLogicContext
{
public:
    explicit CLogicContext(CKernel* kernel);
    ~CLogicContext();
    CLogicContext(const CLogicContext&) = delete;
    CLogicContext& operator=(const CLogicContext&) = delete;

    CKernel* GetKernel() const { return m_Kernel; }
    // The data of the presentation on top of the kernel's focus stack, or
    // null when none has the focus or it was added before this context.
    CPresentation* GetFocusedPresentation();
    CLogicContextData* GetFocusedData();
    CLogicContextData* FindData(const CPresentation* presentation) const;

    // The rule matcher: the event as processed by the focused presentation.
    void MatchEvent(const ELEMENTREF& event);

private:
    friend class CEventTraverserBridge;
    friend class CLogicContextData;

    static void OnRuleCreated(CElement* element, void* userData);
    static void OnRuleDeleted(CElement* element, void* userData);
    void OnFocus(int32_t kind, CPresentation* presentation);
    void Adopt(CLogicContextData* data);
    void Forget(CLogicContextData* data);
    void Match(CLogicContextData& data, const ELEMENTREF& event, int32_t inheritedDepth);
    void MatchRules(CLogicContextData& data, const ELEMENTREF& reference, const CElement& event,
                    int32_t depth);
    void Raise(CLogicContextData& data, CElement& rule, const CElement& event, int32_t depth);

    CKernel* m_Kernel;
    CVariantHeap* m_Heap;
    CAttributeMap* m_Template = nullptr;
    CElementCreationTriggers* m_CreationTriggers = nullptr;
    CEventTraverserBridge* m_Bridge = nullptr;
    TPresentationDataSet<CLogicContextData> m_Data;
    // The event references being expanded, innermost last.
    TVector<ELEMENTREF> m_Expanding;
};
} // namespace Vireo
