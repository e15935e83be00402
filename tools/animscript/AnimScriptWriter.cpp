/*
 * Builds an animation script as a tree of property containers and writes it in the binary property
 * format, to memory or to a file. Constraints are added first; the container returned for each is
 * then handed to the static helpers, which fill in weights, boxes and plugs. CompileScript drives
 * the same calls from a line-based text, with each line acting on the constraint begun last. Lists
 * are containers whose entries are keyed 0, 1, 2 and so on, while boxes are keyed by their id.
 */
#include "AnimScriptWriter.h"

#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"
#include "Base/Stream.h"
#include "Base/Vector.h"
#include "TestSupport/MemoryStream.h"

#include <filesystem>
#include <sstream>
#include <system_error>

namespace NAnimScript
{
namespace
{
using CScriptFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

uint32_t ScriptKey(const char* name) { return CPropertyContainer::MakeKey(name); }
uint32_t ScriptKey(const std::string& name) { return CPropertyContainer::MakeKey(name.c_str()); }

// List items sit under their positions so that readers see file order.
CPropertyContainer& AppendElement(CPropertyContainer& owner, const char* list)
{
    // The list is created with its first element, so a constraint without, say, weights has no
    // such entry.
    const uint32_t key = ScriptKey(list);
    CPropertyContainer& items = owner.GetEntryKind(key) == CPropertyContainer::kEntryChild
                                    ? owner.GetChild(key)
                                    : owner.CreateChild(key);
    // The entry count serves as the next key: an empty list gives 0, the next call 1. This holds
    // only while a list contains nothing but elements added this way.
    return items.CreateChild(static_cast<uint32_t>(items.GetEntryCount()));
}

// Finds the box by id or creates it, so a link may name a box before AddBox describes it; both
// then fill the same container.
CPropertyContainer& BoxDescription(CPropertyContainer& relation, const std::string& box)
{
    const uint32_t key = ScriptKey(box);
    return relation.GetEntryKind(key) == CPropertyContainer::kEntryChild ? relation.GetChild(key)
                                                                         : relation.CreateChild(key);
}

// Each call appends a new element, even for a plug that already has one; the plug's name is stored
// inside and is not the key.
CPropertyContainer& AddInput(CPropertyContainer& relation, const std::string& box, const std::string& plug)
{
    CPropertyContainer& element = AppendElement(BoxDescription(relation, box), "in_plugs");
    element.SetString(ScriptKey("plug_name"), plug.c_str());
    return element;
}
} // namespace

CPropertyContainer& CScriptWriter::AddConstraint(const std::string& className, const std::string& name)
{
    // The root entry appears with the first constraint, so a writer without any writes a tree that
    // lacks it.
    CPropertyContainer& constraints =
        m_root.GetEntryKind(ScriptKey("root")) == CPropertyContainer::kEntryChild
            ? m_root.GetChild(ScriptKey("root"))
            : m_root.CreateChild(ScriptKey("root"));
    CPropertyContainer& description =
        constraints.CreateChild(static_cast<uint32_t>(constraints.GetEntryCount()));
    description.SetString(ScriptKey("class"), className.c_str());
    // An empty name leaves the entry out instead of storing an empty string.
    if (!name.empty())
        description.SetString(ScriptKey("name"), name.c_str());
    return description;
}

CPropertyContainer& CScriptWriter::AddRelation(const std::string& name)
{
    return AddConstraint("constraint_relation", name);
}

CPropertyContainer& CScriptWriter::AddAim(const std::string& name, const std::string& parent,
                                          const std::string& constrained, const std::string& up,
                                          const CVector3f& aimVector, const CVector3f& upVector)
{
    CPropertyContainer& aim = AddConstraint("constraint_aim", name);
    // The parent sits in a child of its own with a name inside, unlike the constrained object and
    // the up object, which are plain strings on the aim.
    aim.CreateChild(ScriptKey("parent_1")).SetString(ScriptKey("name"), parent.c_str());
    aim.SetString(ScriptKey("constrained_object"), constrained.c_str());
    aim.SetString(ScriptKey("up"), up.c_str());
    aim.SetVec3(ScriptKey("aim_vector"), aimVector);
    aim.SetVec3(ScriptKey("up_vector"), upVector);
    return aim;
}

// Time comes first here and in the text form: "weight 0.5 100" stores weight 100 at time 0.5.
void CScriptWriter::AddWeight(CPropertyContainer& constraint, float time, float percent)
{
    CPropertyContainer& key = AppendElement(constraint, "weight");
    key.SetFloat(ScriptKey("weight"), percent);
    key.SetFloat(ScriptKey("time"), time);
}

void CScriptWriter::SetRotationOffset(CPropertyContainer& aim, const CVector3f& degrees)
{
    aim.SetVec3(ScriptKey("rotation_offset"), degrees);
}

// The axis is used as the name of a list below animated_rotation_offset, so each axis has its own
// keys counted from 0. These are kept apart from the single vector that SetRotationOffset stores.
void CScriptWriter::AddOffsetKey(CPropertyContainer& aim, const char* axis, float time, float degrees)
{
    const uint32_t key = ScriptKey("animated_rotation_offset");
    CPropertyContainer& offsets =
        aim.GetEntryKind(key) == CPropertyContainer::kEntryChild ? aim.GetChild(key) : aim.CreateChild(key);
    CPropertyContainer& element = AppendElement(offsets, axis);
    element.SetFloat(ScriptKey("time"), time);
    element.SetFloat(ScriptKey("value"), degrees);
}

CPropertyContainer& CScriptWriter::AddBox(CPropertyContainer& relation, const std::string& id,
                                          const std::string& name, const std::string& kind)
{
    // Adds to whatever Link or Literal may already have stored under this id.
    CPropertyContainer& box = BoxDescription(relation, id);
    box.SetString(ScriptKey("box_name"), name.c_str());
    box.SetString(ScriptKey("box_id"), id.c_str());
    // A source is marked by its out_plugs and a sink by its in_plugs, and neither gets a class.
    // Any other non-empty kind is stored as the class, and an empty one adds nothing.
    if (kind == kSourceBox)
        box.SetInt(ScriptKey("out_plugs"), 3);
    else if (kind == kSinkBox)
    {
        // Links made earlier have already created the list, and they must be kept; otherwise an
        // empty one is needed to mark the box as a sink.
        if (box.GetEntryKind(ScriptKey("in_plugs")) != CPropertyContainer::kEntryChild)
            box.CreateChild(ScriptKey("in_plugs"));
    }
    else if (!kind.empty())
        box.SetString(ScriptKey("class"), kind.c_str());
    return box;
}

// The link is stored at its receiving end: box and plug name the input, otherBox and otherPlug
// where the value comes from. The other box is not created or checked here.
void CScriptWriter::Link(CPropertyContainer& relation, const std::string& box, const std::string& plug,
                         const std::string& otherBox, const std::string& otherPlug)
{
    CPropertyContainer& connection = AddInput(relation, box, plug).CreateChild(ScriptKey("connection_0"));
    connection.SetString(ScriptKey("other_box"), otherBox.c_str());
    connection.SetString(ScriptKey("other_plug"), otherPlug.c_str());
}

void CScriptWriter::Literal(CPropertyContainer& relation, const std::string& box, const std::string& plug,
                            const CPropertyValue& value)
{
    // A constant takes the place of a connection: the same kind of input element, but with a value
    // entry instead of connection_0.
    AddInput(relation, box, plug).SetValue(ScriptKey("value"), value);
}

std::string CScriptWriter::GetBytes() const
{
    NTest::CMemoryWriteStream stream;
    CScriptFile::WriteBinaryContainer(stream, m_root);
    return std::string(stream.bytes.begin(), stream.bytes.end());
}

bool CScriptWriter::Save(const std::string& path) const
{
    std::error_code code;
    // The error code keeps this call from throwing, for instance for a bare file name whose parent
    // path is empty. Its outcome is not looked at; the result of Save comes from the write below.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), code);
    return NPropertyFileText::SaveReplacing(path, [this](NLibrary::CStream& stream) {
        return CScriptFile::WriteBinaryContainer(stream, m_root);
    });
}

namespace
{
// Words of a line; double quotes keep blanks inside one word.
std::vector<std::string> SplitScriptLine(const std::string& line)
{
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size())
    {
        if (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')
        {
            ++at;
            continue;
        }
        // Starts a comment only where a word would begin, so "a#b" remains one word.
        if (line[at] == '#')
            break;
        std::string word;
        if (line[at] == '"')
        {
            // A missing closing quote takes the rest of the line. An empty pair gives an empty
            // word that still counts, which is how a line can declare a constraint without a name.
            const size_t end = line.find('"', at + 1);
            word = line.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
            at = end == std::string::npos ? line.size() : end + 1;
        }
        else
        {
            // Inside an unquoted word a quote or # is an ordinary character.
            while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r')
                word += line[at++];
        }
        words.push_back(word);
    }
    return words;
}

bool ParseScriptFloats(const std::vector<std::string>& words, size_t first, size_t count, float* out)
{
    // Checked before any word is touched, so callers may try a line that is too short. After a
    // failure further on, the output may already hold the earlier numbers.
    if (words.size() < first + count)
        return false;
    for (size_t index = 0; index < count; ++index)
    {
        std::istringstream in(words[first + index]);
        if (!(in >> out[index]))
            return false;
    }
    return true;
}
} // namespace

bool CompileScript(const std::string& text, CScriptWriter& writer, std::string& error)
{
    std::istringstream lines(text);
    std::string line;
    // The constraint that later lines add to. It is null until the first relation or aim line, and
    // until then every other verb is refused.
    CPropertyContainer* current = nullptr;
    for (int number = 1; std::getline(lines, line); ++number)
    {
        const std::vector<std::string> w = SplitScriptLine(line);
        if (w.empty())
            continue;
        float f[6] = {};
        const std::string& verb = w[0];
        // Each branch tests word count and numbers together with the verb, so a known verb in the
        // wrong form falls through to a refusal. An aim line needs 11 words: the verb, four names
        // and six numbers.
        bool ok = true;
        if (verb == "relation" && w.size() == 2)
            current = &writer.AddRelation(w[1]);
        else if (verb == "aim" && w.size() == 11 && ParseScriptFloats(w, 5, 6, f))
            current = &writer.AddAim(w[1], w[2], w[3], w[4], CVector3f(f[0], f[1], f[2]),
                                     CVector3f(f[3], f[4], f[5]));
        else if (!current)
            ok = false;
        else if (verb == "weight" && ParseScriptFloats(w, 1, 2, f) && w.size() == 3)
            CScriptWriter::AddWeight(*current, f[0], f[1]);
        else if (verb == "offset" && ParseScriptFloats(w, 1, 3, f) && w.size() == 4)
            CScriptWriter::SetRotationOffset(*current, CVector3f(f[0], f[1], f[2]));
        else if (verb == "key" && w.size() == 4 && ParseScriptFloats(w, 2, 2, f))
            CScriptWriter::AddOffsetKey(*current, w[1].c_str(), f[0], f[1]);
        else if (verb == "box" && w.size() == 4)
            CScriptWriter::AddBox(*current, w[1], w[2],
                                  w[3] == "source" ? kSourceBox
                                  : w[3] == "sink" ? kSinkBox
                                  : w[3] == "none" ? ""
                                                   : w[3]);
        else if (verb == "link" && w.size() == 5)
            CScriptWriter::Link(*current, w[1], w[2], w[3], w[4]);
        else if (verb == "value" && w.size() >= 5)
        {
            // A throwaway container that turns the typed text into a property value: the setter
            // stores it under key 0 and GetValue takes it out again. "value b p vec3 0 1 0" has
            // seven words and stores a vector, whereas int and float take exactly five.
            CPropertyContainer literal;
            int32_t integer = 0;
            std::istringstream in(w[4]);
            if (w[3] == "int" && w.size() == 5 && (in >> integer))
                literal.SetInt(0u, integer);
            else if (w[3] == "float" && w.size() == 5 && ParseScriptFloats(w, 4, 1, f))
                literal.SetFloat(0u, f[0]);
            else if (w[3] == "vec3" && w.size() == 7 && ParseScriptFloats(w, 4, 3, f))
                literal.SetVec3(0u, CVector3f(f[0], f[1], f[2]));
            else
                ok = false;
            if (ok)
                CScriptWriter::Literal(*current, w[1], w[2], literal.GetValue(0u));
        }
        else
            ok = false;
        if (!ok)
        {
            // Blank and comment lines are counted as well, so the number matches the text as an
            // editor shows it. Reading stops at the first bad line, and the writer keeps what the
            // lines before it added.
            error = "line " + std::to_string(number) + ": cannot read '" + line + "'";
            return false;
        }
    }
    return true;
}
} // namespace NAnimScript
