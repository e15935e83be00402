#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A UI document as the exporter sees it: elements by class name with typed
// attribute values, logic events, the element tree and the RGF blocks of
// its buffers.
namespace NVrPres
{
struct SAttribute
{
    uint32_t m_Attribute;         // the class's attribute index, or the name's key
    int32_t m_Type;               // the runtime's value type code
    std::vector<uint8_t> m_Bytes; // little-endian elements, or raw bytes
    std::vector<uint64_t> m_Ids;  // element references
    std::string m_Text;
    std::string m_Name;
};

struct SElement
{
    std::string m_Class;
    uint64_t m_Id = 0;
    std::vector<SAttribute> m_Attributes;

    SElement& SetBool(const char* name, bool value);
    SElement& SetUChar(const char* name, uint8_t value);
    SElement& SetLong(const char* name, int32_t value);
    SElement& SetULong(const char* name, uint32_t value);
    SElement& SetFloat(const char* name, float value);
    SElement& SetColor(const char* name, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    SElement& SetVector(const char* name, float x, float y, float z, float w);
    SElement& SetMatrix(const char* name, const float (&values)[16]);
    SElement& SetString(const char* name, const std::string& text);
    SElement& SetRef(const char* name, uint64_t id);
    SElement& SetRefArray(const char* name, const std::vector<uint64_t>& ids);
    SElement& SetLongArray(const char* name, const std::vector<int32_t>& values);
    SElement& SetFloatArray(const char* name, const std::vector<float>& values);
    SElement& SetUCharArray(const char* name, const std::vector<uint8_t>& values);

private:
    SAttribute& Add(const char* name, int32_t type);
};

struct STreeNode
{
    uint64_t m_Id = 0;
    std::vector<STreeNode> m_Children;
};

struct SBlock
{
    uint32_t m_Key = 0;
    uint32_t m_Value = 0;
    std::vector<uint8_t> m_Data;
};

struct SDocument
{
    std::vector<SElement> m_Elements;
    std::vector<SElement> m_LogicEvents;
    STreeNode m_Root;
    std::vector<SBlock> m_Blocks; // the RGF file's

    SElement& AddElement(const std::string& className, uint64_t id);
    SElement& AddLogicEvent(uint64_t id);
};

// The BGF bytes of a document in either byte order with ids of idWidth bytes
// (1 to 8); false with a message for another width or an unknown class.
bool WriteBGF(const SDocument& document, bool bigEndian, int idWidth, std::string& bytes, std::string& error);
// The XGF (XML) text of a document: tree elements under "scenegraph", the
// others under "library", each logic event a logic unit whose actions are
// the event elements of its results. False with a message for what the XML
// form cannot carry the same way: vectors whose w is not 0, matrices, array
// types other than INT32[], UINT8[], FLOAT[] and ELEMENTREF[], references
// the reader does not map, typed dynamic attributes, events outside logic
// and logic results that are not events.
bool WriteXGF(const SDocument& document, std::string& text, std::string& error);
std::string WriteRGF(const std::vector<SBlock>& blocks);
bool WriteFile(const std::string& path, const std::string& bytes, std::string& error);

// Reads a BGF or XGF file (by its extension) into a presentation of a fresh kernel and prints the tree
// with every attribute, then, when asked, the pool's memory report.
bool Dump(const std::string& path, bool memory, std::string& out);

// Reads a BGF or XGF file (by its extension) into a kernel with its contexts and a Lua context, then
// updates and applies it frames times 16 ms apart, firing the events
// (contract "UIContract") after the first frame (or after fireFrame). Every
// line scripts print, output or fail with goes to out as "print: ",
// "output: " or "error: " and the text.
bool Run(const std::string& path, int frames, const std::vector<std::string>& events, std::string& out,
         int fireFrame = 1);
} // namespace NVrPres
