/*
 * Builds a presentation's elements from an XML file. Import reads the text, checks nesting, parses
 * and checks the version before it creates any element, then walks the sections in document order.
 * ImportElement fills an attribute map as a template, creates the element from it and records its
 * xmlid in m_Ids. References between elements are first stored as raw xmlids and replaced by
 * ResolveReferences once all sections are done, while events look up their targets at once. The
 * hub, presentation and type manager members are set only during an import.
 */
#include "Framework/VRXGFDeserializer.h"

#include "Base/Debug.h"
#include "Framework/VRBufferedInputStream.h"
#include "Framework/VRStreamRGF.h"
#include "Kernel/VRAttributeMap.h"
#include "Kernel/VRAttributeMapFactory.h"
#include "Kernel/VRAttributeMapId.h"
#include "Kernel/VRAttributeTypeManager.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRNodeState.h"
#include "Kernel/VRPresentation.h"
#include "Kernel/VRTimeContext.h"

#include <tinyxml.h>

#include <cstdlib>
#include <cstring>

namespace Vireo
{
namespace
{
constexpr int32_t kXgfVersion = 4;
// These numbers are passed as attribute keys, and their meaning depends on the element's class: 7
// is the c2 array of a track, the function list of a script buffer, the script of a behavior and
// the active reference of an event.
constexpr int32_t kXgfNameIndex = 0;
constexpr int32_t kXgfTrackTimes = 2;
constexpr int32_t kXgfTrackValues = 4;
constexpr int32_t kXgfTrackCount = 5;
constexpr int32_t kXgfTrackC1 = 6;
constexpr int32_t kXgfTrackC2 = 7;
constexpr int32_t kXgfScriptFunctions = 7;
constexpr int32_t kXgfScriptEvents = 8;
constexpr int32_t kXgfModelBuffer = 21;
constexpr int32_t kXgfModelMaterials = 22;
constexpr int32_t kXgfBehaviorScript = 7;
constexpr int32_t kXgfImageBuffer = 20;
constexpr int32_t kXgfMaterialTextures = 11;
constexpr int32_t kXgfEventTargets = 2;
constexpr int32_t kXgfEventName = 5;
constexpr int32_t kXgfEventActive = 7;
constexpr int32_t kXgfEventTarget = 10;
constexpr int32_t kXgfEventParam1 = 11;
constexpr int32_t kXgfEventParam2 = 12;
constexpr int32_t kXgfEventList = 14;
constexpr char kXgfListSeparators[] = " \t\n,";
// Marks "no element" and has all bits set. It differs from 0, which is what indexing m_Ids gives
// for an unknown xmlid; ResolveReferences skips both.
constexpr ELEMENTREF kXgfNone = ELEMENTREF(-1);

struct SXgfValueTypeName
{
    const char* m_Name;
    int32_t m_Type;
};

// Maps a value tag to the type its text is parsed as. The tags "vector", "color" and "track" are
// not listed: ImportVectorOrColor handles the first two by name before it looks here, and
// ImportEvent relies on "track" having no type.
constexpr SXgfValueTypeName kXgfValueTypes[] = {
    {"char", VT_INT8},          {"float", VT_FLOAT},        {"long", VT_INT32},
    {"boolean", VT_BOOLEAN},    {"list", VT_INT32},         {"string", VT_STRING},
    {"float2", VT_FLOAT_ARRAY}, {"long2", VT_FLOAT_ARRAY},  {"float3", VT_FLOAT_ARRAY},
    {"long3", VT_FLOAT_ARRAY},  {"float4", VT_FLOAT_ARRAY}, {"float16", VT_FLOAT_ARRAY},
    {"uchar", VT_UINT8},        {"uchar4", VT_UINT8_ARRAY}, {"long4", VT_INT32},
    {"ushort", VT_UINT16},      {"ulong", VT_UINT32},       {"vector4", VT_VECTOR},
    {"color4", VT_COLOR},       {"matrix16", VT_MATRIX},
};

// strtok-like: runs of separators make no empty items.
TStringVector SplitXgfList(const TString& text)
{
    TStringVector items;
    SplitString(text, TString(kXgfListSeparators), items);
    // Splitting "1, 2" at both the comma and the space can leave an empty item between them, which
    // would shift the later numbers; dropping empty items leaves "1" and "2".
    TStringVector kept;
    for (TString& item : items)
        if (!item.empty())
            kept.push_back(std::move(item));
    return kept;
}

// Decimal text as the 32-bit long of the file's writer; overflow wraps.
int32_t XgfLong(const TString& text) { return int32_t(uint32_t(std::strtoll(text.c_str(), nullptr, 10))); }
float XgfReal(const TString& text) { return std::strtof(text.c_str(), nullptr); }

// A missing attribute reads as 0, so callers cannot tell it from a written zero.
int32_t XgfIntAttribute(const TiXmlElement* node, const char* name)
{
    const char* text = node->Attribute(name);
    return text ? XgfLong(TString(text)) : 0;
}

float XgfRealAttribute(const TiXmlElement* node, const char* name)
{
    const char* text = node->Attribute(name);
    return text ? XgfReal(TString(text)) : 0.0f;
}

TString XgfText(const TiXmlElement* node, const char* name)
{
    const char* text = node->Attribute(name);
    return text ? TString(text) : TString();
}

// With a map the xmlid becomes the reference of the element already imported under it, or 0 if the
// id is unknown, and the lookup adds that id to the map. Without a map the raw xmlid is kept for
// ResolveReferences to replace.
ELEMENTREF MapXgfXmlId(CXGFDeserializer::TXmlIdMap* ids, int32_t id)
{
    return ids ? (*ids)[id] : ELEMENTREF(id);
}

size_t SkipPastXgf(const TString& text, size_t from, const char* end)
{
    // An end mark that never comes returns the text's length, which ends the scan in NestingDepth.
    const size_t found = text.find(end, from);
    return found == TString::npos ? text.size() : found + std::strlen(end);
}
} // namespace

CXGFDeserializer::CXGFDeserializer(CKernel* kernel) : m_Kernel(kernel) {}

CXGFDeserializer::~CXGFDeserializer() { ReleaseRGF(); }

void CXGFDeserializer::SetSourcePath(const TString& path)
{
    m_Path = path;
    // The separator stays in the folder, so a file name can be appended directly: "ui\menu.xgf"
    // gives "ui\", and a bare "menu.xgf" gives an empty folder.
    const size_t separator = path.find_last_of("\\/");
    m_SourceFolder = separator == TString::npos ? TString() : path.substr(0, separator + 1);
}

void CXGFDeserializer::ReleaseRGF()
{
    VRDestroy(m_RGF);
    // This runs both at the start and at the end of an import and again in the destructor, so the
    // pointer must be null after the object is destroyed.
    m_RGF = nullptr;
}

int32_t CXGFDeserializer::ValueTypeOf(const char* tag)
{
    if (!tag)
        return VT_NONE;
    for (const SXgfValueTypeName& entry : kXgfValueTypes)
        if (std::strcmp(entry.m_Name, tag) == 0)
            return entry.m_Type;
    return VT_NONE;
}

// Finds the deepest element nesting by a flat scan of the tags, without recursion, so that it
// works on text of any depth. For "<a><b/></a>" the depth goes to 1 at a, b raises the deepest
// value to 2 without staying open, and the closing tag brings the depth back to 0; the result is
// 2.
int32_t CXGFDeserializer::NestingDepth(const TString& text)
{
    int32_t depth = 0;
    int32_t deepest = 0;
    size_t at = text.find('<');
    while (at != TString::npos && at < text.size())
    {
        if (text.compare(at, 4, "<!--") == 0)
            at = SkipPastXgf(text, at, "-->");
        else if (text.compare(at, 9, "<![CDATA[") == 0)
            at = SkipPastXgf(text, at, "]]>");
        else if (text.compare(at, 2, "<?") == 0 || text.compare(at, 2, "<!") == 0)
            // The parser ends these at the first '>', so no nesting hides past it.
            at = SkipPastXgf(text, at, ">");
        else if (text.compare(at, 2, "</") == 0)
        {
            // A closing tag without an opening one must not take the depth below zero, or the
            // elements after it would be counted too shallow.
            depth = depth > 0 ? depth - 1 : 0;
            at = SkipPastXgf(text, at, ">");
        }
        else
        {
            // An opening tag: find its end outside quoted values.
            char quote = 0;
            // A '>' inside a quoted value does not end the tag. The other kind of quote inside a
            // quoted value is plain text, so only the character that opened the value closes it.
            size_t end = at + 1;
            for (; end < text.size(); ++end)
            {
                const char c = text[end];
                if (quote)
                    quote = c == quote ? 0 : quote;
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '>')
                    break;
            }
            // A tag cut off by the end of the text is not taken as self-closing, and it still
            // counts towards the deepest value.
            const bool empty = end < text.size() && text[end - 1] == '/';
            deepest = std::max(deepest, depth + 1);
            depth += empty ? 0 : 1;
            at = end + 1;
        }
        at = at < text.size() ? text.find('<', at) : TString::npos;
    }
    return deepest;
}

bool CXGFDeserializer::Import(const TString& path, CPresentation* presentation)
{
    ReleaseRGF();
    SetSourcePath(path);
    // This return comes before PushFocus and so needs no EndImport; every later return must call
    // EndImport to balance the focus.
    if (!presentation || !m_Kernel || !presentation->GetElementHub())
        return false;
    m_Presentation = presentation;
    m_Hub = presentation->GetElementHub();
    m_TypeManager = &m_Hub->GetVariantHeap();
    m_Kernel->PushFocus(presentation);
    m_Ids.clear();

    // Read through the runtime's file layer, then parse from memory, so that
    // the nesting can be checked before the recursive parser sees it.
    TString text;
    {
        // The inner block closes the file before the text is parsed.
        CBufferedInputStream stream(path.c_str(), CBGFDeserializer::kBufferSize);
        if (!stream.IsOpen())
        {
            DebugPrintf("ERROR: XGF import: cannot open %s\n", path.c_str());
            EndImport();
            return false;
        }
        char block[4096];
        for (int32_t got = stream.Read(block, sizeof(block)); got > 0;
             got = stream.Read(block, sizeof(block)))
            text.append(block, size_t(got));
    }
    // The parser and ImportSceneGraph both recurse once per level, so a file nested too deeply is
    // refused here, before it can use up the stack.
    const int32_t depth = NestingDepth(text);
    if (depth > kMaxDepth)
    {
        DebugPrintf("ERROR: XGF import: %s nests %d elements deep, more than %d\n", path.c_str(), depth,
                    kMaxDepth);
        EndImport();
        return false;
    }
    TiXmlDocument document;
    document.Parse(text.c_str());
    if (document.Error())
    {
        DebugPrintf("ERROR: XGF import: %s: %s at line %d, column %d\n", path.c_str(), document.ErrorDesc(),
                    document.ErrorRow(), document.ErrorCol());
        EndImport();
        return false;
    }
    TiXmlElement* root = document.FirstChildElement();
    if (!root || std::strcmp(root->Value(), "presentation") != 0)
    {
        DebugPrintf("ERROR: XGF import: %s has no \"presentation\" root\n", path.c_str());
        EndImport();
        return false;
    }
    // A missing attribute leaves 0, which differs from kXgfVersion, so both a missing and a wrong
    // version end in the same refusal below with their own text.
    int32_t version = 0;
    const char* versionText = root->Attribute("version");
    if (!versionText)
        SetErrorString("No version attribute specified on the root element. Please export this presentation "
                       "using the latest exporter.");
    else if ((version = XgfLong(TString(versionText))) != kXgfVersion)
        SetErrorString("Incorrect version specified on the root element. Please export this presentation "
                       "using the latest exporter.");
    if (version != kXgfVersion)
    {
        DebugPrintf("ERROR: XGF import: %s: %s\n", path.c_str(), GetErrorString().c_str());
        EndImport();
        return false;
    }
    // Sections run in the order they are written, and others are ignored. Logic finds only the
    // xmlids registered by the sections before it, since ImportEvent looks them up at once.
    for (TiXmlElement* section = root->FirstChildElement(); section; section = section->NextSiblingElement())
    {
        const char* name = section->Value();
        if (std::strcmp(name, "scenegraph") == 0)
            ImportSceneGraph(section, nullptr, 0);
        else if (std::strcmp(name, "library") == 0)
            ImportLibrary(section);
        else if (std::strcmp(name, "logic") == 0)
            ImportLogic(section);
    }
    // Must run after all sections, because an element may refer to an xmlid that appears later in
    // the file, and before EndImport, which clears the ids and the hub pointer.
    ResolveReferences();
    EndImport();
    return true;
}

// Ends what Import began after its first check: it gives back the focus and drops the pointers and
// ids that are valid only for one presentation.
void CXGFDeserializer::EndImport()
{
    m_Kernel->PopFocus();
    ReleaseRGF();
    m_Presentation = nullptr;
    m_Hub = nullptr;
    m_TypeManager = nullptr;
    m_Ids.clear();
}

CAttributeMap* CXGFDeserializer::MakeTemplate(uint64_t classBit) const
{
    return CAttributeMapFactory().Create(classBit, m_TypeManager);
}

ELEMENTREF CXGFDeserializer::CreateFromTemplate(const char* className, const CAttributeMap* templateMap)
{
    // The new element belongs to the presentation being imported. Failure comes back as kXgfNone,
    // so callers need only one test.
    CElement* element = m_Hub->CreateElement(className, templateMap, m_Presentation->GetId());
    return element ? element->GetId() : kXgfNone;
}

void CXGFDeserializer::ImportLibrary(TiXmlElement* section)
{
    // Library entries are created without a parent and their children are not walked as a tree;
    // ImportElement itself reads the custom values or key frames inside an entry.
    for (TiXmlElement* child = section->FirstChildElement(); child; child = child->NextSiblingElement())
        ImportElement(child);
}

// Creates the children of node, attaches each to its parent and descends. A null parent marks the
// top level, where the element becomes the presentation's root and gets its active defaults. The
// depth starts at 0 and the walk stops at kMaxDepth.
void CXGFDeserializer::ImportSceneGraph(TiXmlElement* node, const ELEMENTREF* parent, int32_t depth)
{
    if (depth >= kMaxDepth)
    {
        DebugPrintf("ERROR: XGF import: %s: element tree deeper than %d levels\n", m_Path.c_str(), kMaxDepth);
        return;
    }
    TiXmlElement* child = node->FirstChildElement();
    while (child)
    {
        TiXmlElement* next = child->NextSiblingElement();
        const ELEMENTREF reference = ImportElement(child);
        if (reference == kXgfNone)
        {
            DebugPrintf("WARNING: XGF import: %s: <%s> at line %d creates nothing; its subtree is skipped\n",
                        m_Path.c_str(), child->Value(), child->Row());
            // Skipping the subtree is needed because its elements would have no parent to attach
            // to. The siblings are still imported.
            child = next;
            continue;
        }
        if (!parent)
        {
            m_Presentation->SetRoot(reference);
            CElement* root = m_Hub->GetElement(reference);
            EnsureActiveDefault(root);
            EnsureTimeActiveDefault(root);
        }
        else
            m_Presentation->SetParent(reference, *parent);
        // The pointer to the local reference is used only while this call runs. ImportElement has
        // by now removed a "custom" child of an ordinary element, so the walk does not take it for
        // a child element.
        ImportSceneGraph(child, &reference, depth + 1);
        child = next;
    }
}

// Chooses the import by tag. A tag the hub does not know is accepted only as "track", the event
// class goes to ImportCustomEvent, and any other class is filled from its XML attributes. The
// result is registered under its xmlid, or is kXgfNone when nothing was created.
ELEMENTREF CXGFDeserializer::ImportElement(TiXmlElement* node)
{
    const char* tag = node->Value();
    const STypeInfo2* record = m_Hub->GetClassInfo(tag);
    ELEMENTREF reference = kXgfNone;
    if (!record)
        reference = std::strcmp(tag, "track") == 0 ? ImportAnimation(node) : kXgfNone;
    else if (record->classBit == NClassBit::event)
        reference = ImportCustomEvent(node);
    else
    {
        CAttributeMap* templateMap = MakeTemplate(record->classBit);
        if (!templateMap)
            return kXgfNone;
        for (const TiXmlAttribute* attribute = node->FirstAttribute(); attribute;
             attribute = attribute->Next())
        {
            const char* name = attribute->Name();
            const int32_t key = SAttributeMapId(name).AsKey();
            if (std::strcmp(name, "type") == 0)
                continue;
            const TString value(attribute->Value());
            const int32_t index = record->FindIndex(key);
            // A declared attribute is parsed by the type its class records. No id map is passed,
            // so a reference keeps its raw xmlid: the element it names may not exist yet. The
            // three id attributes are stored as numbers even when undeclared, and other undeclared
            // ones as strings.
            if (index >= 0)
                SetValueFromString(templateMap, key, record->types[index], value, true, nullptr);
            else if (!std::strcmp(name, "xmlid") || !std::strcmp(name, "xmlref") ||
                     !std::strcmp(name, "xmlrefactive"))
                SetValueFromString(templateMap, key, VT_INT32, value, true, nullptr);
            else
                templateMap->SetString(key, &value, true);
        }
        TiXmlElement* custom = node->FirstChildElement("custom");
        const bool script = record->classBit == NClassBit::scriptbuffer;
        if (custom)
        {
            // Custom values go into the template before the element is created, so that they are
            // part of what it is created from. An entry without a name has no key and is skipped.
            // VT_NONE lets the entry's own tag decide the type.
            for (TiXmlElement* value = custom->FirstChildElement(); value;
                 value = value->NextSiblingElement())
                if (const char* valueName = value->Attribute("name"))
                    ImportVectorOrColor(value, SAttributeMapId(valueName).AsKey(), templateMap, VT_NONE);
            if (!script)
            {
                // TinyXML deletes a removed child, so the pointer is cleared at once. A script
                // buffer keeps its node for now, because its events and functions can be attached
                // only once the element exists.
                node->RemoveChild(custom);
                custom = nullptr;
            }
        }
        reference = CreateFromTemplate(tag, templateMap);
        CElement* element = reference == kXgfNone ? nullptr : m_Hub->GetElement(reference);
        ConvertElementBufferData(element, m_RGF, m_SourceFolder, "Vireo::CStreamRGF",
                                 "Vireo::CXGFDeserializer::ConvertBufferData");
        if (element && custom)
            ImportCustomEventsFunctions(custom, element);
        // Only a script buffer's node is still here, and it goes after its last use, so that
        // ImportSceneGraph does not descend into it.
        if (custom)
            node->RemoveChild(custom);
        DestroyAttributeMap(templateMap);
    }
    if (reference == kXgfNone)
        return kXgfNone;
    const char* xmlid = node->Attribute("xmlid");
    // An element without an xmlid still takes its place in the tree, but nothing in the file can
    // refer to it and ResolveReferences does not visit it.
    if (!xmlid)
    {
        DebugPrintf("WARNING: XGF import: %s: <%s> at line %d has no xmlid\n", m_Path.c_str(), tag,
                    node->Row());
        return reference;
    }
    // The xmlid has meaning only within this file; m_Ids keeps it for the rest of the import, so
    // it is reset on the element.
    if (CElement* element = m_Hub->GetElement(reference))
        element->ResetAttribute(SAttributeMapId("xmlid").AsKey(), -1);
    // If an xmlid occurs twice, the later element replaces the earlier one for all lookups that
    // follow.
    m_Ids[XgfLong(TString(xmlid))] = reference;
    return reference;
}

ELEMENTREF CXGFDeserializer::ImportCustomEvent(TiXmlElement* node)
{
    CAttributeMap* templateMap = MakeTemplate(NClassBit::customevent);
    if (!templateMap)
        return kXgfNone;
    // Only the name is taken over; a missing one becomes an empty string.
    const TString name = XgfText(node, "name");
    templateMap->SetString(kXgfNameIndex, &name, true);
    const ELEMENTREF reference = CreateFromTemplate("customevent", templateMap);
    DestroyAttributeMap(templateMap);
    return reference;
}

// Gathers the key frames into four parallel arrays, where index i of each belongs to the same key,
// and creates a track that holds them with their count. Keys keep the order of the file and are
// not sorted by time.
ELEMENTREF CXGFDeserializer::ImportAnimation(TiXmlElement* node)
{
    TVector<INT32> times;
    TVector<FLOAT> values;
    TVector<FLOAT> c1;
    TVector<FLOAT> c2;
    for (TiXmlElement* key = node->FirstChildElement(); key; key = key->NextSiblingElement())
    {
        times.push_back(XgfIntAttribute(key, "time"));
        values.push_back(XgfRealAttribute(key, "value"));
        c1.push_back(XgfRealAttribute(key, "c1"));
        c2.push_back(XgfRealAttribute(key, "c2"));
    }
    CAttributeMap* templateMap = MakeTemplate(NClassBit::animationtrack);
    if (!templateMap)
        return kXgfNone;
    // Taken before the extra entries are added, so they are never counted: two keys make arrays of
    // three entries with a count of 2.
    const INT32 count = INT32(times.size());
    // A track without key frames gets empty arrays; the extra entry keeps
    // the pointers valid.
    times.push_back(0);
    values.push_back(0);
    c1.push_back(0);
    c2.push_back(0);
    templateMap->SetLongArray(kXgfTrackTimes, times.data(), count, true);
    templateMap->SetFloatArray(kXgfTrackValues, values.data(), count, true);
    templateMap->SetFloatArray(kXgfTrackC1, c1.data(), count, true);
    templateMap->SetFloatArray(kXgfTrackC2, c2.data(), count, true);
    templateMap->SetLong(kXgfTrackCount, &count, true);
    const ELEMENTREF reference = CreateFromTemplate("animationtrack", templateMap);
    DestroyAttributeMap(templateMap);
    return reference;
}

// Attaches a script buffer's custom events and functions. Events are only named by xmlid here, and
// ResolveReferences turns that list into references; functions are created on the spot, so their
// list already holds real references and must not be resolved again.
void CXGFDeserializer::ImportCustomEventsFunctions(TiXmlElement* custom, CElement* element)
{
    TVector<ELEMENTREF> events;
    TVector<ELEMENTREF> functions;
    CAttributeMap* templateMap = MakeTemplate(NClassBit::customfunction);
    for (TiXmlElement* child = custom->FirstChildElement(); child; child = child->NextSiblingElement())
    {
        if (std::strcmp(child->Value(), "event") == 0)
            events.push_back(ELEMENTREF(XgfIntAttribute(child, "xmlref")));
        else if (std::strcmp(child->Value(), "function") == 0 && templateMap)
        {
            const TString name = XgfText(child, "name");
            templateMap->SetString(kXgfNameIndex, &name, true);
            functions.push_back(CreateFromTemplate("customfunction", templateMap));
            // The template is shared by all functions, so it is emptied before the next one.
            templateMap->Clear();
        }
    }
    DestroyAttributeMap(templateMap);
    if (!events.empty())
        element->SetElementRefArray(kXgfScriptEvents, events.data(), int32_t(events.size()));
    if (!functions.empty())
        element->SetElementRefArray(kXgfScriptFunctions, functions.data(), int32_t(functions.size()));
}

// Each unit becomes one logic event, made from its trigger, whose list names the actions in file
// order. One template serves the trigger and then each action in turn.
void CXGFDeserializer::ImportLogic(TiXmlElement* section)
{
    for (TiXmlElement* unit = section->FirstChildElement(); unit; unit = unit->NextSiblingElement())
    {
        TiXmlElement* trigger = unit->FirstChildElement("trigger");
        if (!trigger)
        {
            DebugPrintf("WARNING: XGF import: %s: logic unit at line %d has no trigger; skipped\n",
                        m_Path.c_str(), unit->Row());
            continue;
        }
        CAttributeMap* templateMap = MakeTemplate(NClassBit::logicevent);
        if (!templateMap)
            return;
        ImportEvent(trigger, templateMap);
        CElement* logicEvent = m_Hub->CreateElement("logicevent", templateMap, m_Presentation->GetId());
        // The trigger has been read by now. Removing it leaves only actions among the unit's
        // children, so the loop below needs no test for it.
        unit->RemoveChild(trigger);
        TVector<ELEMENTREF> actions;
        for (TiXmlElement* action = unit->FirstChildElement(); action; action = action->NextSiblingElement())
        {
            // Without this, values of the trigger or of the action before would show up in this
            // one, and a left-over track list would make it an animateevent.
            templateMap->Clear();
            ImportEvent(action, templateMap);
            // ImportEvent fills the list slot only when the action holds tracks, so its presence
            // tells an animation from a plain event.
            const char* className = templateMap->HasValue(kXgfEventList) ? "animateevent" : "event";
            CElement* created = m_Hub->CreateElement(className, templateMap, m_Presentation->GetId());
            if (!created)
                continue;
            // The template's list slot has another name in the action class,
            // so the copy by name leaves it out.
            void* tracks = nullptr;
            int32_t count = 0;
            if (templateMap->GetArray(kXgfEventList, &tracks, &count) && tracks)
                created->SetElementRefArray(kXgfEventList, static_cast<const ELEMENTREF*>(tracks), count);
            actions.push_back(created->GetId());
        }
        if (logicEvent)
        {
            // The extra entry keeps data() valid for a unit without actions; the count leaves it
            // out.
            actions.push_back(kXgfNone);
            logicEvent->SetElementRefArray(kXgfEventList, actions.data(), int32_t(actions.size() - 1));
        }
        DestroyAttributeMap(templateMap);
    }
}

// Fills the template for a trigger or an action: the name, the target, the active reference and
// then the parameters. The children take one of two forms, a list of tracks or a list of values,
// and the first child decides which.
void CXGFDeserializer::ImportEvent(TiXmlElement* node, CAttributeMap* templateMap)
{
    TString name(node->Value());
    bool scriptlet = false;
    bool customAction = false;
    if (const char* given = node->Attribute("name"))
    {
        if (name == "action")
        {
            // Tells the kinds of action apart, which decides where the first parameter is stored
            // below. The tag must be tested before the name attribute replaces it; "play" and
            // "pause" are treated like ordinary events.
            scriptlet = std::strcmp(given, "scriptlet") == 0;
            customAction = !scriptlet && std::strcmp(given, "play") != 0 && std::strcmp(given, "pause") != 0;
        }
        name = given;
    }
    ELEMENTREF target = kXgfNone;
    if (const char* xmlref = node->Attribute("xmlref"))
    {
        // A find rather than an index, so an unknown xmlref keeps the target at kXgfNone and adds
        // nothing to m_Ids. When xmlref is present, targetidlist is not read.
        const auto found = m_Ids.find(XgfLong(TString(xmlref)));
        if (found != m_Ids.end())
            target = found->second;
    }
    else if (const char* targets = node->Attribute("targetidlist"))
        SetValueFromString(templateMap, kXgfEventTargets, VT_ELEMENTREF_ARRAY, TString(targets), true,
                           &m_Ids);
    ELEMENTREF active = kXgfNone;
    if (const char* xmlrefactive = node->Attribute("xmlrefactive"))
        active = m_Ids[XgfLong(TString(xmlrefactive))];
    templateMap->SetString(kXgfEventName, &name, true);
    templateMap->SetElementRef(kXgfEventTarget, &target, true);
    templateMap->SetElementRef(kXgfEventActive, &active, true);

    TiXmlElement* first = node->FirstChildElement();
    if (!first)
        return;
    if (!ValueTypeOf(first->Value()) && std::strcmp(first->Value(), "track") == 0)
    {
        TVector<ELEMENTREF> tracks;
        // Once the first child is a track, all its siblings are read as tracks too. They are
        // looked up right away, so the tracks must have been imported by an earlier section.
        for (TiXmlElement* track = first; track; track = track->NextSiblingElement())
            tracks.push_back(m_Ids[XgfIntAttribute(track, "xmlref")]);
        const int32_t count = int32_t(tracks.size());
        // Keeps one entry past the count, as the other arrays do.
        tracks.push_back(kXgfNone);
        templateMap->SetElementRefArray(kXgfEventList, tracks.data(), count, true);
        const TString property = XgfText(node, "property");
        templateMap->SetString(kXgfEventParam1, &property, true);
        return;
    }
    const int32_t firstType = ValueTypeOf(first->Value());
    // A scriptlet puts its first value into the first parameter. A custom action stores it under
    // the key of its own name. Other events split it: the first parameter takes the name and the
    // second the value.
    if (scriptlet)
        ImportVectorOrColor(first, kXgfEventParam1, templateMap, firstType);
    else if (customAction)
        ImportVectorOrColor(first, SAttributeMapId(XgfText(first, "name")).AsKey(), templateMap, firstType);
    else
    {
        const TString parameter = XgfText(first, "name");
        templateMap->SetString(kXgfEventParam1, &parameter, true);
        ImportVectorOrColor(first, kXgfEventParam2, templateMap, firstType);
    }
    // Values after the first are stored under their own names for every kind of event.
    for (TiXmlElement* next = first->NextSiblingElement(); next; next = next->NextSiblingElement())
        ImportVectorOrColor(next, SAttributeMapId(XgfText(next, "name")).AsKey(), templateMap,
                            ValueTypeOf(next->Value()));
}

// Stores one value node. The tags "vector" and "color" have their parts in separate attributes and
// ignore the type passed in; any other tag has its text in "value" and is parsed by type, or by
// the tag itself if type is VT_NONE. A tag without a known type sets nothing.
void CXGFDeserializer::ImportVectorOrColor(TiXmlElement* node, int32_t attribute, CAttributeMap* map,
                                           int32_t type)
{
    const char* tag = node->Value();
    if (std::strcmp(tag, "vector") == 0)
    {
        const float vector[4] = {XgfRealAttribute(node, "x"), XgfRealAttribute(node, "y"),
                                 XgfRealAttribute(node, "z"), 0.0f};
        map->SetVector4(attribute, vector, true);
        return;
    }
    if (std::strcmp(tag, "color") == 0)
    {
        const uint8_t bytes[4] = {uint8_t(XgfIntAttribute(node, "r")), uint8_t(XgfIntAttribute(node, "g")),
                                  uint8_t(XgfIntAttribute(node, "b")), uint8_t(XgfIntAttribute(node, "a"))};
        // The copy keeps r, g, b, a in this order in memory. On a little-endian machine r 16, g
        // 32, b 48 and a 255 give 0xFF302010.
        UINT32 color = 0;
        std::memcpy(&color, bytes, 4);
        map->SetColor(attribute, &color, true);
        return;
    }
    if (type == VT_NONE)
        type = ValueTypeOf(tag);
    if (type == VT_NONE)
        return;
    SetValueFromString(map, attribute, type, XgfText(node, "value"), true, nullptr);
}

// Parses text by type and stores it in the map under the attribute. Single values are handled in
// the switch, and the array types leave it for the list code below. Text that is no number reads
// as 0, and an unknown type returns false.
bool CXGFDeserializer::SetValueFromString(CAttributeMap* map, int32_t attribute, int32_t type,
                                          const TString& text, bool declaredFirst, TXmlIdMap* ids)
{
    switch (type)
    {
    case VT_BOOLEAN:
    {
        // Only the exact text "true" counts; "True" and "1" store 0.
        const BOOLEAN value = text == "true" ? 1 : 0;
        return map->SetBool(attribute, &value, declaredFirst);
    }
    case VT_INT8:
    {
        // Stores the code of the first character, not a parsed number: "7" gives 55.
        const INT8 value = INT8(text.empty() ? 0 : text[0]);
        return map->SetChar(attribute, &value, declaredFirst);
    }
    case VT_INT16:
    {
        const INT16 value = INT16(XgfLong(text));
        return map->SetShort(attribute, &value, declaredFirst);
    }
    case VT_INT32:
    {
        const INT32 value = XgfLong(text);
        return map->SetLong(attribute, &value, declaredFirst);
    }
    case VT_UINT8:
    {
        // Only the low byte is kept, so "300" becomes 44.
        const UINT8 value = UINT8(XgfLong(text));
        return map->SetUChar(attribute, &value, declaredFirst);
    }
    case VT_UINT16:
    {
        const UINT16 value = UINT16(XgfLong(text));
        return map->SetUShort(attribute, &value, declaredFirst);
    }
    case VT_UINT32:
    {
        // The wrap in XgfLong undoes itself here: "4294967295" becomes -1 and then 4294967295
        // again.
        const UINT32 value = UINT32(XgfLong(text));
        return map->SetULong(attribute, &value, declaredFirst);
    }
    case VT_FLOAT:
    {
        const FLOAT value = XgfReal(text);
        return map->SetFloat(attribute, &value, declaredFirst);
    }
    case VT_ELEMENTREF:
    {
        const ELEMENTREF value = MapXgfXmlId(ids, XgfLong(text));
        return map->SetElementRef(attribute, &value, declaredFirst);
    }
    case VT_VECTOR:
    {
        const TStringVector items = SplitXgfList(text);
        float vector[4] = {};
        // Missing components stay 0 and items after the third are ignored, so the fourth component
        // is 0 whatever the text holds.
        for (size_t i = 0; i < 3 && i < items.size(); ++i)
            vector[i] = XgfReal(items[i]);
        return map->SetVector4(attribute, vector, declaredFirst);
    }
    case VT_COLOR:
    {
        const TStringVector items = SplitXgfList(text);
        uint8_t bytes[4] = {};
        // Items fill the bytes in list order, and missing ones stay 0, including the last.
        for (size_t i = 0; i < 4 && i < items.size(); ++i)
            bytes[i] = uint8_t(XgfLong(items[i]));
        UINT32 color = 0;
        std::memcpy(&color, bytes, 4);
        return map->SetColor(attribute, &color, declaredFirst);
    }
    case VT_STRING:
        return map->SetString(attribute, &text, declaredFirst);
    case VT_MATRIX:
    case 0x8B:
    case 0x8C:
    case 0x8D:
        return true;
    case VT_INT32_ARRAY:
    case VT_UINT8_ARRAY:
    case VT_FLOAT_ARRAY:
    case VT_ELEMENTREF_ARRAY:
        break;
    default:
        return false;
    }
    const TStringVector items = SplitXgfList(text);
    const int32_t count = int32_t(items.size());
    if (type == VT_FLOAT_ARRAY)
    {
        // One entry more than the list holds keeps data() usable for empty text; the count passed
        // on does not include it.
        TVector<FLOAT> values(items.size() + 1, 0.0f);
        for (size_t i = 0; i < items.size(); ++i)
            values[i] = XgfReal(items[i]);
        return map->SetFloatArray(attribute, values.data(), count, declaredFirst) != nullptr;
    }
    // The remaining three array types all start from the same integers. Bytes are then narrowed
    // and references mapped, both into arrays with the same spare entry.
    TVector<INT32> numbers(items.size() + 1, 0);
    for (size_t i = 0; i < items.size(); ++i)
        numbers[i] = XgfLong(items[i]);
    if (type == VT_INT32_ARRAY)
        return map->SetLongArray(attribute, numbers.data(), count, declaredFirst) != nullptr;
    if (type == VT_UINT8_ARRAY)
    {
        TVector<UINT8> bytes(numbers.size(), 0);
        for (size_t i = 0; i < items.size(); ++i)
            bytes[i] = UINT8(numbers[i]);
        return map->SetUCharArray(attribute, bytes.data(), count, declaredFirst) != nullptr;
    }
    TVector<ELEMENTREF> references(numbers.size(), kXgfNone);
    for (size_t i = 0; i < items.size(); ++i)
        references[i] = MapXgfXmlId(ids, numbers[i]);
    return map->SetElementRefArray(attribute, references.data(), count, declaredFirst) != nullptr;
}

// Replaces the raw xmlids stored during the import with the references of the elements created for
// them. It visits the elements registered in m_Ids and changes only a few fixed attributes, chosen
// by class.
void CXGFDeserializer::ResolveReferences()
{
    // Index lookups insert absent ids; collect first so the walk is stable.
    TVector<std::pair<int32_t, ELEMENTREF>> entries(m_Ids.begin(), m_Ids.end());
    for (const auto& [id, reference] : entries)
    {
        // Skips ids that were looked up but never registered, which hold 0, and those without an
        // element.
        CElement* element = reference == 0 || reference == kXgfNone ? nullptr : m_Hub->GetElement(reference);
        if (!element)
            continue;
        CAttributeMap* map = element->GetAttributeMap();
        const auto replaceLong = [&](int32_t attribute) {
            uint32_t xmlid = 0;
            // An attribute that was not set stays unset instead of becoming a reference.
            if (!map->HasValue(attribute) || !map->GetLong(attribute, &xmlid))
                return;
            const ELEMENTREF resolved = m_Ids[int32_t(xmlid)];
            element->SetElementRef(attribute, &resolved);
        };
        if (element->IsA(NClassBit::model))
            replaceLong(kXgfModelBuffer);
        if (element->IsA(NClassBit::behavior))
            replaceLong(kXgfBehaviorScript);
        if (element->IsA(NClassBit::imagebase))
            replaceLong(kXgfImageBuffer);
        const auto owner = reference; // clang 14 cannot capture a structured binding
        const auto replaceList = [&](int32_t attribute, bool adopt) {
            void* data = nullptr;
            int32_t count = 0;
            if (!map->HasValue(attribute) || !map->GetArray(attribute, &data, &count) || !data)
                return;
            ELEMENTREF* list = static_cast<ELEMENTREF*>(data);
            for (int32_t i = 0; i < count; ++i)
            {
                // The ids are overwritten in place through the pointer from GetArray, so a list
                // must be resolved only once; a second pass would take references for xmlids.
                list[i] = m_Ids[int32_t(list[i])];
                // Materials become children of their model and textures children of their
                // material, while a script buffer's events are only referred to and keep their
                // parent.
                if (adopt)
                    m_Presentation->SetParent(list[i], owner);
            }
        };
        if (element->IsA(NClassBit::scriptbuffer))
            replaceList(kXgfScriptEvents, false);
        // These two lists are resolved on an exact class match, while the IsA tests above ask the
        // element about its class. The attribute numbers hold only for the class they are paired
        // with.
        const uint64_t classBit = element->GetClassRecord()->classBit;
        if (classBit == NClassBit::model)
            replaceList(kXgfModelMaterials, true);
        if (classBit == NClassBit::material)
            replaceList(kXgfMaterialTextures, true);
    }
}
} // namespace Vireo
