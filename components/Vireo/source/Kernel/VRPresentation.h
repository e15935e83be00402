#pragma once

#include "Kernel/VRKernelSTL.h"
#include "Kernel/VRTypes.h"

#include <cstdint>

namespace Vireo
{
class CAttributeMap;
class CElement;
class CElementHub;
class CElementTraverser;
class CEventDispatch;
class CEventProcessor;
class CEventRegistrar;
struct CElementCreationTriggers;

// The references collected for rendering, always followed by -1.
class CElementRefList
{
public:
    static constexpr uint32_t kGrowth = 1024;

    CElementRefList();

    void Reset();
    void Append(const ELEMENTREF& reference);
    void Terminate();

    const ELEMENTREF* GetEntries() const { return m_Entries.data(); }
    uint32_t GetCount() const { return m_Count; }

    int32_t m_Time = 0; // -1 stops collection
    ELEMENTREF m_Root = ELEMENTREF(-1);

private:
    TVector<ELEMENTREF> m_Entries;
    uint32_t m_Count = 0;
};

// Tree operations over the hub's elements. References that name no live
// element are refused (false) and change nothing.
class CElementGraph
{
public:
    explicit CElementGraph(CElementHub* hub) : m_Hub(hub) {}
    virtual ~CElementGraph() = default;
    CElementGraph(const CElementGraph&) = delete;
    CElementGraph& operator=(const CElementGraph&) = delete;

    // Parent -1 detaches; otherwise the child becomes the parent's last child.
    bool SetParent(const ELEMENTREF& child, const ELEMENTREF& parent);
    // False, and nothing changed, when the child cannot stand before the
    // sibling: the child is the sibling, the parent has children but not the
    // sibling, or the move would close a cycle. Parent -1 only detaches.
    bool InsertBefore(const ELEMENTREF& child, const ELEMENTREF& sibling, const ELEMENTREF& parent);

protected:
    CElementHub* m_Hub;
};

// The presentation's tree root and its list of live elements, rebuilt on
// every update at the list's time.
class CSceneGraph : public CElementGraph
{
public:
    explicit CSceneGraph(CElementHub* hub) : CElementGraph(hub) {}

    void Rebuild();

    CElementRefList& GetElementList() { return m_List; }
    const CElementRefList& GetElementList() const { return m_List; }
    ELEMENTREF& GetRoot() { return m_List.m_Root; }
    void SetRoot(const ELEMENTREF& root) { m_List.m_Root = root; }
    int32_t GetTime() const { return m_List.m_Time; }
    void SetTime(int32_t time) { m_List.m_Time = time; }

private:
    void Collect(CElement* element, int32_t parentTime);

    CElementRefList m_List;
};

class IPresentation
{
public:
    virtual ~IPresentation() = default;
    virtual int32_t GetId() const = 0;
    virtual CElementHub* GetElementHub() const = 0;
    virtual ELEMENTREF& GetRoot() = 0;
    virtual void SetRoot(const ELEMENTREF& root) = 0;
    virtual CElement* GetElement(const ELEMENTREF& reference) const = 0;
    virtual ELEMENTREF GetParentId(const ELEMENTREF& reference) const = 0;
    virtual bool SetParent(const ELEMENTREF& child, const ELEMENTREF& parent) = 0;
    // The new element's reference, or -1 for a class the hub does not know.
    virtual const ELEMENTREF& CreateElement(const uint32_t* classKey, const CAttributeMap* templateMap) = 0;
    virtual const ELEMENTREF& CreateElement(const char* className, const CAttributeMap* templateMap) = 0;
};

// One UI document: its elements live in the kernel's hub and are known here
// through a creation trigger; it owns its scene graph, its event objects and
// the data contexts attach to it.
class CPresentation : public IPresentation
{
public:
    static constexpr uint32_t kDataSlots = 31;
    static constexpr size_t kNameSize = 256;

    // Per-presentation data of a context, keyed by the attribute-name id of
    // the context's name; allocated with VRNewSized, destroyed with the
    // presentation unless removed first.
    class IData
    {
    public:
        virtual ~IData() = default;
        virtual uint32_t GetKey() const = 0;
    };

    CPresentation(CElementHub* hub, const char* name);
    ~CPresentation() override;
    CPresentation(const CPresentation&) = delete;
    CPresentation& operator=(const CPresentation&) = delete;

    int32_t GetId() const override { return m_Id; }
    CElementHub* GetElementHub() const override { return m_Hub; }
    ELEMENTREF& GetRoot() override;
    void SetRoot(const ELEMENTREF& root) override;
    CElement* GetElement(const ELEMENTREF& reference) const override;
    ELEMENTREF GetParentId(const ELEMENTREF& reference) const override;
    bool SetParent(const ELEMENTREF& child, const ELEMENTREF& parent) override;
    const ELEMENTREF& CreateElement(const uint32_t* classKey, const CAttributeMap* templateMap) override;
    const ELEMENTREF& CreateElement(const char* className, const CAttributeMap* templateMap) override;
    virtual const ELEMENTREF& CreateElementFromTemplate(const uint32_t* classKey,
                                                        const CAttributeMap& templateMap);
    virtual const ELEMENTREF& CreateElementFromTemplate(const char* className,
                                                        const CAttributeMap& templateMap);

    const char* GetName() const { return m_Name; }
    CSceneGraph* GetSceneGraph() const { return m_SceneGraph; }
    CEventRegistrar* GetEventRegistrar() const { return m_Registrar; }
    CEventProcessor* GetEventProcessor() const { return m_Processor; }
    const TSet<CElement*>& GetElements() const { return m_Elements; }
    bool IsActive() const { return m_Active; }
    void SetActive(bool active) { m_Active = active; }

    // False when all slots are in use. A key attached twice takes two slots.
    bool AddData(IData* data);
    // Detaches without destroying; false when absent.
    bool RemoveData(uint32_t key);
    IData* GetData(uint32_t key) const;

    void QueueEvent(const ELEMENTREF& event);
    void ProcessEvent(const TVector<ELEMENTREF>* globalEvents, const ELEMENTREF& event, uint8_t mode);
    // Frees the queued events that would have been deleted after processing.
    void DropQueuedEvents();
    void Traverse(const CElementTraverser* traverser) const;
    bool InsertElementBefore(const ELEMENTREF& child, const ELEMENTREF& sibling, const ELEMENTREF& parent);
    bool DetachElement(const ELEMENTREF& child);
    void DeleteAllElements();
    // For a presentation that outlives its hub: stops all use of the hub.
    void DetachFromHub();
    const char* ToString() const { return "Presentation"; }

private:
    static void OnElementCreated(CElement* element, void* userData);
    static void OnElementDeleted(CElement* element, void* userData);
    const ELEMENTREF& Created(const CElement* element) const;
    int32_t FindData(uint32_t key) const;

    char m_Name[kNameSize] = {};
    int32_t m_Id;
    uint32_t m_DataKeys[kDataSlots] = {};
    IData* m_Data[kDataSlots] = {};
    uint32_t m_DataSlotCount = kDataSlots;
    CElementCreationTriggers* m_CreationTriggers = nullptr;
    CElementHub* m_Hub;
    CSceneGraph* m_SceneGraph = nullptr;
    CEventRegistrar* m_Registrar = nullptr;
    CEventProcessor* m_Processor = nullptr;
    CEventDispatch* m_Dispatch = nullptr;
    TSet<CElement*> m_Elements;
    bool m_Active = false;
};
} // namespace Vireo
