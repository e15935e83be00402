/*
 * Lets a kernel test read the order of host-side calls as a flat list of strings. The importer
 * turns rows into elements and remembers their references by name. The two followers register
 * static callbacks with themselves as the user pointer and add a line when the kernel notifies
 * them or visits an element. Kernel and log are borrowed, so both must outlive the fakes, and the
 * followers' destructors withdraw what their constructors registered.
 */
#pragma once

// Recording stand-ins for the host components the kernel calls or that
// register with it: a presentation reader, the render adapter and the Lua
// context. They write one shared log.

#include "Kernel/VRAttributeMapId.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VRElementTraverser.h"
#include "Kernel/VRImportStream.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRPresentation.h"

#include <map>
#include <string>
#include <vector>

namespace VireoTest
{
using TKernelLog = std::vector<std::string>;

// Answers "?" both for a null element and for one without a name, so a log line can always be
// built.
inline std::string ElementName(const Vireo::CElement* element)
{
    Vireo::TString name;
    if (!element || !element->GetString(Vireo::SAttributeMapId("name").AsKey(), &name, -1, nullptr))
        return "?";
    return name.c_str();
}

// The cast is unchecked: data must be null or point to a CPresentation, so call this only for
// notifications that carry one.
inline std::string PresentationName(void* data)
{
    return data ? static_cast<Vireo::CPresentation*>(data)->GetName() : "null";
}

// Builds a fixed document: the description is a list of (parent index,
// class, name) rows, parent -1 for the root. Pushes the focus while it
// creates, as the readers do, and pops it on success.
class CFakeImporter : public Vireo::CImportStream
{
public:
    struct SRow
    {
        int m_Parent;
        const char* m_Class;
        const char* m_Name;
    };

    CFakeImporter(Vireo::CKernel* kernel, TKernelLog* log, std::vector<SRow> rows)
        : m_Kernel(kernel), m_Log(log), m_Rows(std::move(rows))
    {
    }

    // The name is logged before anything can fail. "missing" is the failure case: it returns
    // before the focus is pushed, so the focus stack stays as it was.
    bool Import(const Vireo::TString& name, Vireo::CPresentation* presentation) override
    {
        m_Log->push_back(std::string("import:") + name.c_str());
        if (name == "missing")
            return false;
        m_Kernel->PushFocus(presentation);
        // Parent indices count from the first row of the current import, so the references of an
        // earlier run have to go.
        m_Elements.clear();
        for (const SRow& row : m_Rows)
        {
            const Vireo::ELEMENTREF element = presentation->CreateElement(row.m_Class, nullptr);
            const Vireo::TString text(row.m_Name);
            presentation->GetElement(element)->SetString(Vireo::SAttributeMapId("name").AsKey(), &text);
            // A parent must stand in an earlier row, because m_Elements grows as the loop runs.
            // With rows (-1, root), (0, a), (1, b), b goes under a.
            if (row.m_Parent < 0)
                presentation->SetRoot(element);
            else
                presentation->SetParent(element, m_Elements[size_t(row.m_Parent)]);
            m_Elements.push_back(element);
            // A repeated name, within the rows or from a second import, points to the element
            // created last.
            m_ByName[row.m_Name] = element;
        }
        m_Kernel->PopFocus();
        return true;
    }

    // Throws std::out_of_range for a name that no import has created, which shows up a misspelt
    // name at once.
    Vireo::ELEMENTREF operator[](const std::string& name) const { return m_ByName.at(name); }

private:
    Vireo::CKernel* m_Kernel;
    TKernelLog* m_Log;
    std::vector<SRow> m_Rows;
    std::vector<Vireo::ELEMENTREF> m_Elements;
    std::map<std::string, Vireo::ELEMENTREF> m_ByName;
};

// Follows every Apply through notifications 8, 9 and 10.
class CFakeRenderAdapter
{
public:
    CFakeRenderAdapter(Vireo::CKernel* kernel, TKernelLog* log) : m_Kernel(kernel), m_Log(log)
    {
        for (int32_t kind : kKinds)
            kernel->AddNotify(kind, &CFakeRenderAdapter::OnNotify, this, -1);
    }
    ~CFakeRenderAdapter()
    {
        // Removal passes the same four arguments as the registration above.
        for (int32_t kind : kKinds)
            m_Kernel->RemoveNotify(kind, &CFakeRenderAdapter::OnNotify, this, -1);
    }

private:
    static constexpr int32_t kKinds[] = {8, 9, 10};
    static void OnNotify(int32_t kind, void* data, void* user)
    {
        auto* adapter = static_cast<CFakeRenderAdapter*>(user);
        // Only kind 9 reads data as a presentation, giving for example "render9:main"; kinds 8 and
        // 10 log the bare number and leave data untouched.
        adapter->m_Log->push_back("render" + std::to_string(kind) +
                                  (kind == 9 ? ":" + PresentationName(data) : ""));
    }

    Vireo::CKernel* m_Kernel;
    TKernelLog* m_Log;
};

// Follows the presentations (1, 2, 6, 7), attaches its data on 1 and runs
// a kind-1 traversal over behaviors and contracts.
class CFakeLuaContext
{
public:
    class CData : public Vireo::CPresentation::IData
    {
    public:
        uint32_t GetKey() const override { return Vireo::SAttributeMapId("LuaContext"); }
    };

    // The notifications and the trigger both hold this object's address, so it must stay in place,
    // uncopied, for as long as it is registered.
    CFakeLuaContext(Vireo::CKernel* kernel, TKernelLog* log, bool logFocus)
        : m_Kernel(kernel), m_Log(log),
          m_LogFocus(logFocus), m_Trigger{&CFakeLuaContext::OnTraverse, 0x7fffffff, this}
    {
        for (int32_t kind : kKinds)
            kernel->AddNotify(kind, &CFakeLuaContext::OnNotify, this, -1);
        kernel->GetElementTraverser()->RegisterTraverse(1, kClasses, &m_Trigger);
    }
    ~CFakeLuaContext()
    {
        // The traverser gets back the address of the same trigger it was given, so this has to
        // happen while m_Trigger still exists.
        m_Kernel->GetElementTraverser()->UnregisterTraverse(1, kClasses, &m_Trigger);
        for (int32_t kind : kKinds)
            m_Kernel->RemoveNotify(kind, &CFakeLuaContext::OnNotify, this, -1);
    }

private:
    static constexpr int32_t kKinds[] = {1, 2, 6, 7};
    static constexpr uint32_t kClasses[] = {Vireo::SAttributeMapId("behavior"),
                                            Vireo::SAttributeMapId("contract")};

    static void OnNotify(int32_t kind, void* data, void* user)
    {
        auto* context = static_cast<CFakeLuaContext*>(user);
        auto* presentation = static_cast<Vireo::CPresentation*>(data);
        // The new data is handed to the presentation; this fake keeps no pointer to it and does
        // not free it.
        if (kind == 1 && presentation)
            presentation->AddData(
                Vireo::VRCreateSized<CData>("CLuaContextData", "CFakeLuaContext", __LINE__));
        if (kind == 6 || kind == 7)
        {
            // By the time kind 6 arrives, the kernel must already report that presentation as its
            // focus. A mismatch is logged even when focus logging is off, so it cannot pass
            // unnoticed.
            if (kind == 6 && context->m_Kernel->GetFocus() != presentation)
                context->m_Log->push_back("lua: focus mismatch");
            if (!context->m_LogFocus)
                return;
        }
        context->m_Log->push_back("lua" + std::to_string(kind) + ":" + PresentationName(data));
    }
    static void OnTraverse(int32_t kind, Vireo::CElement* element, void* user)
    {
        auto* context = static_cast<CFakeLuaContext*>(user);
        context->m_Log->push_back("traverse" + std::to_string(kind) + ":" + ElementName(element));
    }

    Vireo::CKernel* m_Kernel;
    TKernelLog* m_Log;
    bool m_LogFocus;
    Vireo::CElementTraverseTriggers m_Trigger;
};
} // namespace VireoTest
