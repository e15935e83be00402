/*
 * Loads a presentation through the runtime's loader and renders the live elements as indented
 * text, meant to come out alike whichever file form they were read from. Dump prints the root's
 * tree with PrintElement, which passes attribute values to PrintValue and from there arrays to
 * PrintArray; PrintOutsideTree then adds the parentless elements in sorted order. The helpers
 * append to the caller's string and read from the element hub, so the kernel has to stay alive
 * until the last of them returns.
 */
#include "VrPres.h"

#include "Framework/VRPresentationLoader.h"
#include "Kernel/VRAttributeMap.h"
#include "Kernel/VRAttributeMapId.h"
#include "Kernel/VRAttributeTypeManager.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRMemoryPool.h"
#include "Kernel/VRPresentation.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace NVrPres
{
namespace
{
// The numbers count parameters from 1: the format is the second and its arguments start at the
// third, which lets the compiler check calls against their format.
void Print(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Print(std::string& out, const char* format, ...)
{
    // One call appends at most 511 characters, since vsnprintf cuts what does not fit; PrintValue
    // adds string values to out directly instead.
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    out += text;
}

// A reference by what it names, not by its handle, so that every form of a
// document prints alike.
std::string DescribeReference(const Vireo::CElementHub& hub, Vireo::ELEMENTREF reference)
{
    // The handle is tested before GetElement: -1 stands for no element, and a handle the hub does
    // not hold is shown the same way.
    if (reference == Vireo::ELEMENTREF(-1) || !hub.ContainsElement(reference))
        return "none";
    const Vireo::CElement* element = hub.GetElement(reference);
    Vireo::TString name;
    element->GetAttributeMap()->GetString(int32_t(Vireo::HashAttributeName("name")), &name);
    return std::string(element->GetClassRecord()->name) + ":\"" + name.c_str() + "\"";
}

void PrintArray(std::string& out, const Vireo::CElementHub& hub, const Vireo::CAttributeMap& map,
                int32_t index, int32_t type)
{
    void* elements = nullptr;
    int32_t bytes = 0;
    map.GetArrayBytes(index, &elements, &bytes);
    // The map gives a length in bytes, so the count comes from the element width: 12 bytes of a
    // 4-byte type are 3 elements. A width of 0 gives a count of 0 instead of a division by zero.
    const int32_t width = Vireo::ArrayElementWidth(type);
    const int32_t count = width > 0 ? bytes / width : 0;
    if (width == 1)
    {
        Print(out, "%d bytes", count);
        return;
    }
    Print(out, "[%d]", count);
    const uint8_t* data = static_cast<const uint8_t*>(elements);
    for (int32_t i = 0; i < count && i < 16; ++i)
    {
        // Clearing word first matters for 2-byte elements, which fill just its low half on a
        // little-endian machine: the bytes FE FF give 0x0000FFFE, and the int16_t cast below turns
        // that into -2.
        uint32_t word = 0;
        float value = 0;
        std::memcpy(&word, data + size_t(i) * size_t(width), size_t(width));
        // The same bits seen as a float, used only for float arrays.
        std::memcpy(&value, &word, 4);
        if (type == Vireo::VT_ELEMENTREF_ARRAY)
            Print(out, " %s", DescribeReference(hub, word).c_str());
        else if (type == Vireo::VT_FLOAT_ARRAY)
            Print(out, " %g", double(value));
        else
            Print(out, " %d", type == Vireo::VT_INT16_ARRAY ? int32_t(int16_t(word)) : int32_t(word));
    }
    // The number in brackets is the full count, so 20 elements print as [20], sixteen values and
    // the dots.
    if (count > 16)
        out += " ...";
}

void PrintValue(std::string& out, const Vireo::CElementHub& hub, const Vireo::CAttributeMap& map,
                int32_t index, int32_t type)
{
    uint8_t byte = 0;
    uint16_t half = 0;
    uint32_t word = 0;
    float values[16] = {};
    Vireo::TString text;
    switch (type)
    {
    case Vireo::VT_BOOLEAN:
    case Vireo::VT_UINT8:
        map.GetByte(index, &byte);
        Print(out, "%u", byte);
        return;
    // The map hands out unsigned bytes and shorts, so signed types are cast back before printing:
    // 0xFF comes out as -1 here but as 255 for VT_UINT8.
    case Vireo::VT_INT8:
        map.GetByte(index, &byte);
        Print(out, "%d", int8_t(byte));
        return;
    case Vireo::VT_INT16:
        map.GetShort(index, &half);
        Print(out, "%d", int16_t(half));
        return;
    case Vireo::VT_UINT16:
        map.GetShort(index, &half);
        Print(out, "%u", half);
        return;
    case Vireo::VT_INT32:
        map.GetLong(index, &word);
        Print(out, "%d", int32_t(word));
        return;
    case Vireo::VT_UINT32:
        map.GetLong(index, &word);
        Print(out, "%u", word);
        return;
    case Vireo::VT_COLOR:
        map.GetLong(index, &word);
        Print(out, "0x%08X", word);
        return;
    case Vireo::VT_FLOAT:
        map.GetFloat(index, values);
        Print(out, "%g", double(values[0]));
        return;
    case Vireo::VT_ELEMENTREF:
        map.GetLong(index, &word);
        out += DescribeReference(hub, word);
        return;
    case Vireo::VT_VECTOR:
        map.GetVector4(index, values);
        Print(out, "(%g %g %g %g)", double(values[0]), double(values[1]), double(values[2]),
              double(values[3]));
        return;
    case Vireo::VT_MATRIX:
        map.GetMatrix(index, values);
        out += "(";
        for (int i = 0; i < 16; ++i)
            Print(out, i ? " %g" : "%g", double(values[i]));
        out += ")";
        return;
    case Vireo::VT_STRING:
    {
        map.GetString(index, &text);
        std::string shown;
        // A line feed inside a value becomes a backslash and an n, so it does not break the one
        // line an attribute takes.
        for (char c : text)
            shown += c == '\n' ? std::string("\\n") : std::string(1, c);
        out += "\"" + shown + "\"";
        return;
    }
    default:
        if (Vireo::IsArrayType(type))
            PrintArray(out, hub, map, index, type);
        else
            out += "(variant)";
    }
}

// Works by recursion: the element's class name and attributes come first, then each child with its
// own subtree, two spaces deeper.
void PrintElement(std::string& out, const Vireo::CElementHub& hub, const Vireo::CElement& element, int depth)
{
    const Vireo::STypeInfo2& record = *element.GetClassRecord();
    const Vireo::CAttributeMap& map = *element.GetAttributeMap();
    const std::string indent(size_t(depth) * 2, ' ');
    Print(out, "%s%s\n", indent.c_str(), record.name);
    // The position in the class record is also the attribute's index in the map, so i finds name,
    // type and value alike.
    for (uint32_t i = 0; i < record.count; ++i)
    {
        if (!map.HasValue(int32_t(i)))
            continue;
        // A reference to nothing reads as no reference: the XML reader
        // writes one where the binary form leaves the value out.
        uint32_t reference = 0;
        if (record.types[i] == Vireo::VT_ELEMENTREF && map.GetLong(int32_t(i), &reference) &&
            reference == uint32_t(Vireo::ELEMENTREF(-1)))
            continue;
        Print(out, "%s  .%s = ", indent.c_str(), record.names[i]);
        PrintValue(out, hub, map, int32_t(i), record.types[i]);
        out += "\n";
    }
    // The loop above covers the attributes of the class record alone; the dynamic ones are just
    // counted.
    if (map.GetDynamicCount())
        Print(out, "%s  (%zu dynamic attributes)\n", indent.c_str(), map.GetDynamicCount());
    for (Vireo::CElement::CChildIterator child(&element); child.Current(); child.Next())
        PrintElement(out, hub, *child.Current(), depth + 1);
}
// Buffers, logic events and other elements that hang in no tree, in the
// order of their text: the two file forms make them in different orders.
void PrintOutsideTree(std::string& out, const Vireo::CElementHub& hub, Vireo::CPresentation& presentation)
{
    // Each loose element gets its own string holding its whole subtree, so sorting moves complete
    // blocks and cannot part a child from its parent.
    std::vector<std::string> loose;
    // Elements with a parent come out under that parent and Dump has already printed the root, so
    // both are passed over here.
    for (const Vireo::CElement* element : presentation.GetElements())
        if (!element->GetParent() && element->GetId() != presentation.GetRoot())
        {
            loose.emplace_back();
            PrintElement(loose.back(), hub, *element, 1);
        }
    std::sort(loose.begin(), loose.end());
    if (!loose.empty())
        out += "outside the tree:\n";
    for (const std::string& text : loose)
        out += text;
}
} // namespace

// Returns whether the load succeeded. A failure also leaves an "error:" line in out, so the caller
// has text to show either way.
bool Dump(const std::string& path, bool memory, std::string& out)
{
    bool imported = false;
    {
        Vireo::CKernel kernel;
        Vireo::CPresentation* presentation = kernel.CreatePresentation(path.c_str());
        // The file name's extension chooses the reader, XML or binary.
        Vireo::CPresentationLoader loader(&kernel);
        imported = loader.Load(Vireo::TString(path.c_str()), presentation);
        if (!imported)
        {
            const Vireo::TString* error = loader.GetErrorString();
            Print(out, "error: %s\n", error ? error->c_str() : "no reader takes this file name");
        }
        else
        {
            const Vireo::CElementHub& hub = *kernel.GetElementHub();
            const Vireo::ELEMENTREF root = presentation->GetRoot();
            Print(out, "presentation %s: %zu elements\n", path.c_str(), presentation->GetElements().size());
            if (hub.ContainsElement(root))
                PrintElement(out, hub, *hub.GetElement(root), 0);
            else
                out += "(no root)\n";
            PrintOutsideTree(out, hub, *presentation);
        }
        // Taken inside the block, while kernel and presentation still exist, and also after a
        // failed load.
        if (memory)
            out += Vireo::GetMemoryReportText();
    }
    return imported;
}
} // namespace NVrPres
