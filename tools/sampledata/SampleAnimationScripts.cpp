#include "SampleAnimationScripts.h"

#include "AnimScriptWriter.h"

#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"

#include <filesystem>
#include <utility>
#include <vector>

namespace NSampleData
{
std::string GetPlayerAimScriptText()
{
    // The head turns to the left hand, up from the neck, a little to the side.
    // The aim clip loops: the weight holds over the whole loop, so the head
    // does not snap back at each pass.
    return "aim head_to_hand LeftHand Head Neck 0 0 1 0 1 0\n"
           "weight 0 100\n"
           "offset 0 10 0\n";
}

std::string GetPlayerRelationScriptText()
{
    // The forearm following the hand a quarter of the way to a fixed point:
    // a relation's graph is never evaluated, its weight only feeds the gain
    // of a pose's node named "forearm_reach".
    return "relation forearm_reach\n"
           "weight 0 100\n"
           "box hand RightHand source\n"
           "box mid mid \"Middle Point\"\n"
           "box forearm RightForeArm sink\n"
           "link mid v1 hand Translation\n"
           "value mid v2 vec3 0 1.2 0.3\n"
           "value mid ratio float 0.25\n"
           "link forearm Translation mid Result\n";
}

namespace
{
using CTrackEventsFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

bool WriteTrackEvents(const std::string& folder, const char* relative,
                      const std::vector<std::pair<float, const char*>>& steps, std::string& error,
                      const char* userData = "foot")
{
    CPropertyContainer root;
    CPropertyContainer& events = root.CreateChild(CPropertyContainer::MakeKey("Events"));
    for (const auto& [time, names] : steps)
    {
        CPropertyContainer& event = events.CreateChild(static_cast<uint32_t>(events.GetEntryCount()));
        event.SetFloat(CPropertyContainer::MakeKey("time"), time);
        event.SetString(CPropertyContainer::MakeKey("event"), names);
        event.SetString(CPropertyContainer::MakeKey("userdata"), userData);
    }
    const std::filesystem::path path = std::filesystem::path(folder) / relative;
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    if (NPropertyFileText::SaveReplacing(path.string(), [&root](NLibrary::CStream& stream) {
            return CTrackEventsFile::WriteBinaryContainer(stream, root);
        }))
        return true;
    error = "cannot write " + path.string();
    return false;
}
} // namespace

bool WriteSampleAnimationScripts(const std::string& folder, std::string& error)
{
    // The deer's hooves strike twice a cycle; the character sound module
    // plays its footsteps on "deer_step". Its call is voiced once.
    if (!WriteTrackEvents(folder, kPlayerWalkTrackEvents, {{0.0f, "walk_step"}, {0.5f, "a b"}, {1.0f, "walk_step"}},
                          error) ||
        !WriteTrackEvents(folder, kPlayerStanceTrackEvents, {{0.25f, "character_stance_breath"}}, error) ||
        !WriteTrackEvents(folder, kPlayerWieldReloadTrackEvents, {{0.1f, "start_wieldpose_reload"}}, error) ||
        !WriteTrackEvents(folder, kPlayerAimReloadTrackEvents, {{0.1f, "start_aimpose_reload"}}, error) ||
        !WriteTrackEvents(folder, kPlayerUseTrackEvents, {{0.3f, "use_item"}}, error, "use") ||
        !WriteTrackEvents(folder, kDeerWalkTrackEvents, {{0.1f, "deer_step"}, {0.7f, "deer_step"}}, error) ||
        !WriteTrackEvents(folder, kDeerRunTrackEvents, {{0.1f, "deer_step"}, {0.4f, "deer_step"}}, error) ||
        !WriteTrackEvents(folder, kDeerCallTrackEvents, {{0.5f, "play_call_sound"}}, error, "call") ||
        !WriteTrackEvents(folder, kBirdTakeOffTrackEvents, {{0.05f, "play_phesant_flush_sound"}}, error, "flush"))
        return false;
    const std::pair<const char*, std::string> scripts[] = {
        {kPlayerAimScript, GetPlayerAimScriptText()},
        {kPlayerRelationScript, GetPlayerRelationScriptText()},
    };
    for (const auto& [path, text] : scripts)
    {
        NAnimScript::CScriptWriter writer;
        if (!NAnimScript::CompileScript(text, writer, error))
            return false;
        const std::string full = (std::filesystem::path(folder) / path).string();
        if (!writer.Save(full))
        {
            error = "cannot write " + full;
            return false;
        }
    }
    return true;
}
} // namespace NSampleData
