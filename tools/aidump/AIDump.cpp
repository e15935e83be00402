/*
 * Turns the AI factory and a binary team file into plain text. Both dump functions clear the
 * string they are given and leave either the listing or a one-line reason in it, so the return
 * value tells which of the two it holds. The factory walk needs a started AI system and brackets
 * it with the AI memory's start-up and shutdown. The team file is read as a property tree with
 * text names and starts no system. The helpers above them turn type tags, defaults and property
 * values into words.
 */
#include "AIDump.h"

#include "AI/AIMemory.h"
#include "AI/WorldStateKey.h"
#include "Base/EventSystem.h"
#include "Base/File.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"
#include "Game/AI/AISystemXk3.h"

#include <cstdio>
#include <memory>

namespace
{
using CNamedTeamContainer = CPropertyContainerIdString;

const char* TypeName(int32_t type)
{
    switch (type)
    {
    case NVumAI::CWorldStateKey::kBool:
        return "bool";
    case NVumAI::CWorldStateKey::kFloat:
        return "float";
    case NVumAI::CWorldStateKey::kChar:
        return "char";
    case NVumAI::CWorldStateKey::kInt:
        return "int";
    case NVumAI::CWorldStateKey::kBBRef:
        return "bbref";
    default:
        return "none";
    }
}

// The tag picks the getter. A char prints as its number, 65 as "65", and tags without a case of
// their own print as integers.
std::string DefaultText(const NVumAI::CWorldStateKey& key)
{
    // "%g" keeps six significant digits, so even -1.17549e-38 takes 12 characters and fits.
    char text[32];
    switch (key.dataType)
    {
    case NVumAI::CWorldStateKey::kBool:
        return key.GetBool() ? "true" : "false";
    case NVumAI::CWorldStateKey::kFloat:
        std::snprintf(text, sizeof text, "%g", double(key.GetFloat()));
        return text;
    case NVumAI::CWorldStateKey::kChar:
        return std::to_string(int(key.GetChar()));
    default:
        return std::to_string(key.GetInt());
    }
}

// An empty name prints as two quotes, so the line still shows something in the name's place.
std::string NameOf(const PropertyIdString& key) { return key.GetText().empty() ? "\"\"" : key.GetText(); }

// Prints the container's own values only; child containers are left to the caller.
void AppendValues(std::string& out, const CNamedTeamContainer& container, const std::string& indent)
{
    for (auto value = container.FirstValue(); value != container.End(); value = container.NextValue(value))
    {
        std::string data;
        NPropertyFileText::AppendValueData(data, container.ValueAt(value));
        const char* type = NPropertyFileText::GetTypeName(container.ValueAt(value).GetType());
        out += indent + NameOf(CNamedTeamContainer::KeyAt(value)) + ": " + (type ? type : "empty") + " " +
               data + "\n";
    }
}
} // namespace

namespace NAIDump
{
bool DumpFactory(const std::string& dataFolder, std::string& out)
{
    out.clear();
    // The inner block ends before MemShutdown, so the system, its settings and a local event
    // system are destroyed while the AI memory is still up.
    NVumAI::MemStartup();
    bool started = false;
    {
        // The AI system sends events; a process of its own has no event system yet.
        std::unique_ptr<CEventSystem> events;
        // An event system that is already installed is kept and used.
        if (!CEventSystem::GetInstance())
        {
            events = std::make_unique<CEventSystem>();
            CEventSystem::SetInstance(events.get());
        }
        // Declared after the event system, so it is destroyed before it.
        CAISystemXk3 system;
        CPropertyContainer settings;
        settings.SetString(CPropertyContainer::MakeKey("AIPath"), (dataFolder + "/AI/").c_str());
        started = system.InitializeSystem(&settings);
        if (!started)
            out = "the AI system does not start on " + dataFolder + "\n";
        for (const auto& entry : system.GetFactory())
        {
            // After a failed start this leaves at the first entry, so out holds the reason alone.
            if (!started || !entry.value)
                break;
            out += entry.key.GetText();
            out += " ";
            out += entry.value->GetClassId()->GetText();
            if (entry.value->IsKindOf(NVumAI::CWorldStateKeyFactory::StaticClassId()))
            {
                // The cast relies on the IsKindOf test just above.
                const auto& key = static_cast<const NVumAI::CWorldStateKeyFactory&>(*entry.value).GetKey();
                out += std::string(" ") + TypeName(key.dataType) + " " + DefaultText(key);
            }
            out += "\n";
        }
    }
    NVumAI::MemShutdown();
    return started;
}

bool DumpTeamFile(const std::string& path, std::string& out)
{
    out.clear();
    NLibrary::CFile file;
    if (!file.Open(path, 0, false))
    {
        out = "cannot open " + path + "\n";
        return false;
    }
    CNamedTeamContainer root;
    TPropertyFile<CNamedTeamContainer, NullPropertyExtender<CNamedTeamContainer>> reader;
    if (!reader.LoadBinary(file, root))
    {
        out = "damaged team file " + path + "\n";
        return false;
    }
    const CNamedTeamContainer& team = root.GetChild(CNamedTeamContainer::MakeKey("team"));
    for (auto type = team.FirstChild(); type != team.End(); type = team.NextChild(type))
    {
        const CNamedTeamContainer& node = team.ChildAt(type);
        out += "type " + NameOf(CNamedTeamContainer::KeyAt(type)) + "\n";
        for (auto part = node.FirstChild(); part != node.End(); part = node.NextChild(part))
        {
            const CNamedTeamContainer& child = node.ChildAt(part);
            // Declared inside the loop, so the key of one part cannot show up on the next.
            std::string factoryKey;
            child.GetString(CNamedTeamContainer::MakeKey("_factory_key"), factoryKey);
            out += "    " + NameOf(CNamedTeamContainer::KeyAt(part));
            out += factoryKey.empty() ? std::string("\n") : " (" + factoryKey + ")\n";
            // The values go four spaces deeper than the part's name, which is already printed at
            // this point.
            if (CNamedTeamContainer::KeyAt(part) == CNamedTeamContainer::MakeKey("CustomAgentData"))
                AppendValues(out, child, "        ");
        }
    }
    return true;
}
} // namespace NAIDump
