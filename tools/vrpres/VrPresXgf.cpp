/*
 * Turns a document into XML text, refusing what would not read back the same. WriteXGF runs one
 * CXgfWriter, whose Write first collects the ids of the tree, then builds the logic units, the
 * library and the scene graph, and joins them in another order for the output. The building order
 * matters: logic records which events it used as actions, and the library leaves out those and the
 * tree's elements. The first failure is kept in m_Error, which the later steps check, and the
 * caller's text is set only on success.
 */
#include "VrPres.h"

#include "Kernel/VRTypes.h"

#include <tinyxml.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>

namespace NVrPres
{
namespace
{
// Attributes whose ids the reader maps to references after reading all.
const std::set<std::string> kMappedReferences = {"modelbufref", "scriptbufref", "imagebufref"};
// ValueText refuses a reference list under any other name, because its ids would not be turned
// back into references.
const std::set<std::string> kMappedReferenceLists = {"materials", "textures", "customevents"};
// ElementNode refuses these classes, so an event that no logic unit has taken as an action makes
// the whole write fail instead of landing in the library.
const std::set<std::string> kEventClasses = {"event", "eventref", "animateevent", "logicevent"};

// Copies the bytes as they lie, so the value is right on a little-endian machine. When fewer than
// sizeof(T) bytes remain at the offset the result is zero: a vector of 12 bytes has a w of 0 at
// offset 12.
template <class T> T Little(const std::vector<uint8_t>& bytes, size_t at)
{
    T value{};
    if (at + sizeof(T) <= bytes.size())
        std::memcpy(&value, bytes.data() + at, sizeof(T));
    return value;
}

// Nine significant digits are enough for any float to read back to the same bits; 0.1f becomes
// "0.100000001".
std::string Real(float value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", double(value));
    return text;
}

class CXgfWriter
{
public:
    // The index points into the document's own elements, so the document must outlive the writer
    // and stay unchanged. If two elements share an id, the later one is found.
    explicit CXgfWriter(const SDocument& document) : m_Document(document)
    {
        for (const SElement& element : document.m_Elements)
            m_Elements[element.m_Id] = &element;
    }

    bool Write(std::string& text, std::string& error);

private:
    // Keeps the first message, as later ones may just follow from it, and returns false so that
    // callers can leave with "return Fail(...)".
    bool Fail(const std::string& message)
    {
        if (m_Error.empty())
            m_Error = message;
        return false;
    }
    // Accepts ids from 1 to 2147483647, the positive range of a signed 32-bit number. 0 and
    // 2147483648 both fail.
    bool XmlId(uint64_t id, std::string& out)
    {
        if (id == 0 || id > 0x7FFFFFFFu)
            return Fail("element id " + std::to_string(id) + " does not fit an xml id");
        out = std::to_string(id);
        return true;
    }
    bool ValueText(const SElement& owner, const SAttribute& attribute, std::string& out);
    bool ElementNode(const SElement& element, TiXmlElement& node);
    bool TreeNode(const STreeNode& tree, TiXmlNode& parent);
    bool LogicUnit(const SElement& logic, TiXmlNode& section);
    bool EventNode(const SElement& event, TiXmlElement& node, bool trigger);
    bool ValueNode(const SElement& owner, const SAttribute& attribute, const char* name, TiXmlElement& node);
    // Returns the first attribute of that name or null; the pointer leads into the element and is
    // not owned.
    static const SAttribute* Find(const SElement& element, const char* name)
    {
        for (const SAttribute& attribute : element.m_Attributes)
            if (attribute.m_Name == name)
                return &attribute;
        return nullptr;
    }

    const SDocument& m_Document;
    std::map<uint64_t, const SElement*> m_Elements;
    // Write fills this before anything else, since LogicUnit and the library loop both test it.
    std::set<uint64_t> m_InTree;
    // Events already written as actions. LogicUnit adds to it and the library loop skips what it
    // holds.
    std::set<uint64_t> m_Actions;
    std::string m_Error;
};

// Gives the text form of one value, used both for XML attributes of elements and for the value
// children of events. On false the reason is in m_Error and out is not to be used.
bool CXgfWriter::ValueText(const SElement& owner, const SAttribute& attribute, std::string& out)
{
    const std::string where =
        owner.m_Class + " " + std::to_string(owner.m_Id) + " \"" + attribute.m_Name + "\"";
    const std::vector<uint8_t>& bytes = attribute.m_Bytes;
    out.clear();
    switch (attribute.m_Type)
    {
    case Vireo::VT_BOOLEAN:
        out = Little<uint8_t>(bytes, 0) ? "true" : "false";
        return true;
    case Vireo::VT_INT16:
        out = std::to_string(Little<int16_t>(bytes, 0));
        return true;
    case Vireo::VT_INT32:
        out = std::to_string(Little<int32_t>(bytes, 0));
        return true;
    case Vireo::VT_UINT8:
        out = std::to_string(Little<uint8_t>(bytes, 0));
        return true;
    case Vireo::VT_UINT16:
        out = std::to_string(Little<uint16_t>(bytes, 0));
        return true;
    case Vireo::VT_UINT32:
        out = std::to_string(Little<uint32_t>(bytes, 0));
        return true;
    case Vireo::VT_FLOAT:
        out = Real(Little<float>(bytes, 0));
        return true;
    case Vireo::VT_STRING:
        out = attribute.m_Text;
        return true;
    // The four bytes in stored order as decimal numbers: FF 80 00 FF becomes "255 128 0 255".
    case Vireo::VT_COLOR:
        for (size_t i = 0; i < 4; ++i)
            out += (i ? " " : "") + std::to_string(Little<uint8_t>(bytes, i));
        return true;
    case Vireo::VT_VECTOR:
        // The reader takes x, y and z; w always reads back as 0.
        if (Little<float>(bytes, 12) != 0.0f)
            return Fail(where + ": a vector's w other than 0 has no XML form");
        out = Real(Little<float>(bytes, 0)) + " " + Real(Little<float>(bytes, 4)) + " " +
              Real(Little<float>(bytes, 8)) + " 0";
        return true;
    case Vireo::VT_ELEMENTREF:
        if (!kMappedReferences.count(attribute.m_Name))
            return Fail(where + ": the XML reader maps no reference of this name");
        // A single reference must carry its id in m_Ids; at(0) throws on an empty list.
        return XmlId(attribute.m_Ids.at(0), out);
    case Vireo::VT_ELEMENTREF_ARRAY:
        if (!kMappedReferenceLists.count(attribute.m_Name))
            return Fail(where + ": the XML reader maps no reference list of this name");
        // Ids are joined with single spaces, and an empty list gives an empty text. One id outside
        // the XML range fails the whole list.
        for (uint64_t id : attribute.m_Ids)
        {
            std::string one;
            if (!XmlId(id, one))
                return false;
            out += (out.empty() ? "" : " ") + one;
        }
        return true;
    case Vireo::VT_INT32_ARRAY:
    case Vireo::VT_UINT8_ARRAY:
    case Vireo::VT_FLOAT_ARRAY:
    {
        // Steps through whole elements only: 8 bytes of INT32[] give two numbers, and trailing
        // bytes too few for another element are not written.
        const size_t width = attribute.m_Type == Vireo::VT_UINT8_ARRAY ? 1 : 4;
        for (size_t at = 0; at + width <= bytes.size(); at += width)
        {
            out += at ? " " : "";
            if (attribute.m_Type == Vireo::VT_UINT8_ARRAY)
                out += std::to_string(bytes[at]);
            else if (attribute.m_Type == Vireo::VT_INT32_ARRAY)
                out += std::to_string(Little<int32_t>(bytes, at));
            else
                out += Real(Little<float>(bytes, at));
        }
        return true;
    }
    default:
        return Fail(where + ": values of type " + std::to_string(attribute.m_Type) + " have no XML form");
    }
}

// Fills the node's id and attributes but adds no children; TreeNode does that for elements in the
// tree, while library elements stay flat.
bool CXgfWriter::ElementNode(const SElement& element, TiXmlElement& node)
{
    if (kEventClasses.count(element.m_Class))
        return Fail(element.m_Class + " " + std::to_string(element.m_Id) +
                    ": events have an XML form only as the actions of logic");
    std::string id;
    if (!XmlId(element.m_Id, id))
        return false;
    node.SetAttribute("xmlid", id.c_str());
    for (const SAttribute& attribute : element.m_Attributes)
    {
        // Names the class does not declare come back as text.
        const bool declared = attribute.m_Attribute < 0x80000000u;
        // An m_Attribute with its top bit set is the key of a name the class does not declare.
        // Such a value would return as a string, so a number here would change its type.
        if (!declared && attribute.m_Type != Vireo::VT_STRING)
            return Fail(element.m_Class + " " + std::to_string(element.m_Id) + " \"" + attribute.m_Name +
                        "\": only text values of undeclared names have an XML form");
        std::string text;
        if (!ValueText(element, attribute, text))
            return false;
        node.SetAttribute(attribute.m_Name.c_str(), text.c_str());
    }
    return true;
}

// Finds the element by id and builds its node with all descendants before handing it to the
// parent. InsertEndChild stores a copy, so anything added to the local node afterwards would be
// lost.
bool CXgfWriter::TreeNode(const STreeNode& tree, TiXmlNode& parent)
{
    const auto found = m_Elements.find(tree.m_Id);
    if (found == m_Elements.end())
        return Fail("the tree names element " + std::to_string(tree.m_Id) + ", which the document lacks");
    TiXmlElement node(found->second->m_Class.c_str());
    if (!ElementNode(*found->second, node))
        return false;
    for (const STreeNode& child : tree.m_Children)
        if (!TreeNode(child, node))
            return false;
    parent.InsertEndChild(node);
    return true;
}

// The value-type name the reader gives the attribute's type.
const char* TypeName(int32_t type)
{
    switch (type)
    {
    case Vireo::VT_BOOLEAN:
        return "boolean";
    case Vireo::VT_INT32:
        return "long";
    case Vireo::VT_UINT8:
        return "uchar";
    case Vireo::VT_UINT16:
        return "ushort";
    case Vireo::VT_UINT32:
        return "ulong";
    case Vireo::VT_FLOAT:
        return "float";
    case Vireo::VT_VECTOR:
        return "vector4";
    case Vireo::VT_COLOR:
        return "color4";
    case Vireo::VT_STRING:
        return "string";
    case Vireo::VT_UINT8_ARRAY:
        return "uchar4";
    case Vireo::VT_FLOAT_ARRAY:
        return "float4";
    // Some types that ValueText can write, such as INT16 and INT32[], have no name here, so they
    // work as attributes of elements but not as values of events.
    default:
        return nullptr;
    }
}

// Adds one child such as <float name="time" value="2.5"/>, where the tag carries the type. A null
// name leaves that attribute out, as a scriptlet's parameter needs.
bool CXgfWriter::ValueNode(const SElement& owner, const SAttribute& attribute, const char* name,
                           TiXmlElement& node)
{
    const char* tag = TypeName(attribute.m_Type);
    std::string text;
    if (!tag)
        return Fail(owner.m_Class + " " + std::to_string(owner.m_Id) + " \"" + attribute.m_Name +
                    "\": this type has no XML form in an event");
    if (!ValueText(owner, attribute, text))
        return false;
    TiXmlElement value(tag);
    if (name)
        value.SetAttribute("name", name);
    value.SetAttribute("value", text.c_str());
    node.InsertEndChild(value);
    return true;
}

// Accepts a letter or underscore followed by letters, digits, "_", "-" or ".": "go-to" passes,
// "2d" does not. The casts to unsigned char are needed because the ctype functions are undefined
// for negative values.
bool IsTagName(const std::string& name)
{
    if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
        return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
            return false;
    // "action", "trigger" and "track" are tags this writer gives a meaning of their own, so an
    // event of such a name cannot use it as its tag.
    return name != "action" && name != "trigger" && name != "track" && name != "custom";
}

// Names, targets and parameters: the first value child carries the two
// parameters (a scriptlet's only the first), later ones other attributes.
bool CXgfWriter::EventNode(const SElement& event, TiXmlElement& node, bool trigger)
{
    // Serves both sides of a logic unit: trigger is true for the logic event itself and false for
    // one of its results. The event's own id is not written.
    const std::string where = event.m_Class + " " + std::to_string(event.m_Id);
    const SAttribute* name = Find(event, "name");
    if (!name || name->m_Type != Vireo::VT_STRING)
        return Fail(where + ": an event without a name has no XML form");
    const bool scriptlet = !trigger && name->m_Text == "scriptlet";
    // Triggers and scriptlets keep a fixed tag with the name as an attribute. Other actions use
    // their name as the tag, so the event "show" becomes <show>, unless the step for values
    // without parameters below changes it back.
    if (trigger || scriptlet)
    {
        node.SetValue(trigger ? "trigger" : "action");
        node.SetAttribute("name", name->m_Text.c_str());
    }
    else if (IsTagName(name->m_Text) && name->m_Text != "scriptlet")
        node.SetValue(name->m_Text.c_str());
    else
        return Fail(where + ": the event name \"" + name->m_Text + "\" cannot stand as an XML tag");
    const SAttribute* param1 = Find(event, "param1");
    const SAttribute* param2 = Find(event, "param2");
    // Values without a place of their own wait here, because their form depends on parameters and
    // tracks that may come later in the attribute list.
    std::vector<const SAttribute*> extras;
    for (const SAttribute& attribute : event.m_Attributes)
    {
        const std::string& key = attribute.m_Name;
        // The name is already written, the parameters are handled after the loop, and LogicUnit
        // turns the results list into actions.
        if (key == "name" || key == "param1" || key == "param2" || key == "resultslist")
            continue;
        std::string id;
        if (key == "targetid" || key == "activeelementid")
        {
            if (attribute.m_Type != Vireo::VT_ELEMENTREF || !XmlId(attribute.m_Ids.at(0), id))
                return Fail(where + ": \"" + key + "\" must name an element");
            node.SetAttribute(key == "targetid" ? "xmlref" : "xmlrefactive", id.c_str());
        }
        else if (key == "targetidlist" && attribute.m_Type == Vireo::VT_ELEMENTREF_ARRAY)
        {
            // An id that does not fit is left out of the list and the loop goes on, but XmlId has
            // set m_Error, so the function still returns false at its end.
            std::string list;
            for (uint64_t target : attribute.m_Ids)
                if (XmlId(target, id))
                    list += (list.empty() ? "" : " ") + id;
            node.SetAttribute("targetidlist", list.c_str());
        }
        else if (key == "tracksarray" && !trigger)
        {
            // Each track becomes a child of its own. Those children are also how the code after
            // the loop recognises an event with tracks; an empty array leaves none, and the event
            // is treated as one without.
            for (uint64_t track : attribute.m_Ids)
            {
                TiXmlElement child("track");
                if (!XmlId(track, id))
                    return false;
                child.SetAttribute("xmlref", id.c_str());
                node.InsertEndChild(child);
            }
        }
        else if (key == "property" && !trigger && attribute.m_Type == Vireo::VT_STRING)
            node.SetAttribute("property", attribute.m_Text.c_str());
        else
            extras.push_back(&attribute);
    }
    if (node.FirstChildElement("track"))
    {
        // An animation's property (its first parameter) is the action's "property".
        if (param1 && param1->m_Type == Vireo::VT_STRING && !node.Attribute("property"))
            node.SetAttribute("property", param1->m_Text.c_str());
        else if (param1)
            return Fail(where + ": an event with tracks has no XML form for its other values");
        // Tracks leave room for a target and one property text, so a second parameter or any other
        // value is refused rather than dropped.
        if (param2 || !extras.empty())
            return Fail(where + ": an event with tracks has no XML form for its other values");
        // Not simply true, because the target list above may have recorded a failure without
        // returning.
        return m_Error.empty();
    }
    // Values without parameters (a "gototime"'s "time") go on a named action,
    // whose values the reader stores under their own names.
    if (!trigger && !scriptlet && !param1 && !param2 && !extras.empty() && name->m_Text != "play" &&
        name->m_Text != "pause")
    {
        // A "gototime" whose float "time" is 2.5 thus becomes <action name="gototime"> with the
        // child <float name="time" value="2.5"/>.
        node.SetValue("action");
        node.SetAttribute("name", name->m_Text.c_str());
    }
    if (Find(event, "targetid") && Find(event, "targetidlist"))
        return Fail(where + ": a target and a target list have no XML form together");
    if (scriptlet)
    {
        if (param2)
            return Fail(where + ": a scriptlet's second parameter has no XML form");
        if (param1 && !ValueNode(event, *param1, nullptr, node))
            return false;
    }
    else if (param1 || param2)
    {
        // One child has to hold both parameters: the first, a text, is its name and the second its
        // typed value. With param1 "opacity" and param2 the float 50 it is <float name="opacity"
        // value="50"/>.
        if (!param1 || !param2 || param1->m_Type != Vireo::VT_STRING)
            return Fail(where + ": the parameters have an XML form only as a text and a value");
        if (!ValueNode(event, *param2, param1->m_Text.c_str(), node))
            return false;
    }
    // The first value child is read as the parameters, so further values may only follow one or
    // stand on a named action. Without this test the first extra would come back as param1 and
    // param2.
    const bool namedAction = !trigger && !scriptlet && std::string(node.Value()) == "action";
    if (!extras.empty() && !node.FirstChildElement() && !namedAction)
        return Fail(where + ": further values of an event without parameters have no XML form");
    for (const SAttribute* extra : extras)
        if (!ValueNode(event, *extra, extra->m_Name.c_str(), node))
            return false;
    return m_Error.empty();
}

// Builds one unit: the trigger first, then an action for each result in list order. The unit joins
// the section only when all its parts succeeded.
bool CXgfWriter::LogicUnit(const SElement& logic, TiXmlNode& section)
{
    TiXmlElement unit("unit");
    TiXmlElement trigger("trigger");
    if (!EventNode(logic, trigger, true))
        return false;
    unit.InsertEndChild(trigger);
    if (const SAttribute* results = Find(logic, "resultslist"))
        for (uint64_t id : results->m_Ids)
        {
            const auto found = m_Elements.find(id);
            // Results must be in the document's element list and of one of these two classes; an
            // "eventref" or another "logicevent" is refused.
            if (found == m_Elements.end() ||
                (found->second->m_Class != "event" && found->second->m_Class != "animateevent"))
                return Fail("logicevent " + std::to_string(logic.m_Id) + ": result " + std::to_string(id) +
                            " is not an event, and XML logic makes its results as events");
            // An action carries no id of its own, so an event that also has a place in the tree
            // could not be written as one and the same element.
            if (m_InTree.count(id))
                return Fail("event " + std::to_string(id) + " stands in the tree and in logic");
            // The tag is provisional; EventNode replaces it with the event's name where the name
            // can be a tag.
            TiXmlElement action("action");
            if (!EventNode(*found->second, action, false))
                return false;
            unit.InsertEndChild(action);
            // Keeps the library loop in Write from writing this event a second time. An event
            // listed by two units is written out in both.
            m_Actions.insert(id);
        }
    section.InsertEndChild(unit);
    return true;
}

void CollectTree(const STreeNode& node, std::set<uint64_t>& ids)
{
    ids.insert(node.m_Id);
    for (const STreeNode& child : node.m_Children)
        CollectTree(child, ids);
}

bool CXgfWriter::Write(std::string& text, std::string& error)
{
    // Comes first because LogicUnit and the library loop depend on the complete set of tree ids.
    CollectTree(m_Document.m_Root, m_InTree);
    TiXmlDocument xml;
    xml.InsertEndChild(TiXmlDeclaration("1.0", "UTF-8", ""));
    TiXmlElement root("presentation");
    root.SetAttribute("version", 4);
    TiXmlElement logic("logic");
    // Logic is built before the library, though it goes last into the file, because it fills
    // m_Actions.
    for (const SElement& unit : m_Document.m_LogicEvents)
        if (!LogicUnit(unit, logic))
            break;
    TiXmlElement library("library");
    for (const SElement& element : m_Document.m_Elements)
    {
        // Once an error is recorded the remaining elements are skipped; the loop then has nothing
        // more to add.
        if (!m_Error.empty() || m_InTree.count(element.m_Id) || m_Actions.count(element.m_Id))
            continue;
        TiXmlElement node(element.m_Class.c_str());
        if (ElementNode(element, node))
            library.InsertEndChild(node);
    }
    TiXmlElement scenegraph("scenegraph");
    // The result can be ignored since every failure is also in m_Error. A root is required: the
    // default id 0 fails, either because no element has it or because it does not fit an XML id.
    if (m_Error.empty())
        TreeNode(m_Document.m_Root, scenegraph);
    if (!m_Error.empty())
    {
        error = m_Error;
        return false;
    }
    // Library first: the tree's references then name elements that exist.
    root.InsertEndChild(library);
    // Each insertion copies the section with its content, so the three must be finished before
    // this point.
    root.InsertEndChild(scenegraph);
    root.InsertEndChild(logic);
    xml.InsertEndChild(root);
    TiXmlPrinter printer;
    printer.SetIndent("  ");
    xml.Accept(&printer);
    text = printer.CStr();
    return true;
}
} // namespace

// The writer lives until the end of this statement and is used for one document only, so no ids or
// errors carry over to another call.
bool WriteXGF(const SDocument& document, std::string& text, std::string& error)
{
    return CXgfWriter(document).Write(text, error);
}
} // namespace NVrPres
