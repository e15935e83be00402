/*
 * Turns a property file into an indented text tree. DumpPropertyFile opens the file, settles its
 * form and picks a container type: one with named keys for text, one with hashed keys for binary.
 * LoadAndPrint fills that container, and AppendTree walks it recursively, using the KeyText
 * overload that fits the key type and AppendValue for the values. The pieces append to one string,
 * which the caller gets back.
 */
#include "PropDump.h"

#include "Base/File.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"

#include <cstdio>

namespace
{
using CNamedContainer = CPropertyContainerIdString;
using CHashedContainer = CPropertyContainer;

// Eight digits with leading zeros keep the keys the same width; with prefix and terminator that
// takes 11 of the 16 bytes.
std::string KeyText(uint32_t key)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", key);
    return text;
}

// An empty name is shown as a pair of quotes, so the line does not begin with a bare colon or
// brace.
std::string KeyText(const PropertyIdString& key)
{
    return key.GetText().empty() ? std::string("\"\"") : key.GetText();
}

// C-style quoting keeps line breaks and quotes of a string on one line.
void AppendQuoted(std::string& out, const std::string& text)
{
    out += '"';
    for (const char c : text)
    {
        // The backslash is escaped as well, so a real line break prints as \n while a backslash
        // followed by n prints as \\n.
        if (c == '"' || c == '\\')
            (out += '\\') += c;
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    out += '"';
}

void AppendValue(std::string& out, const CPropertyValue& value)
{
    // A value whose type has no name prints as "empty" with no equals sign or data.
    const char* type = NPropertyFileText::GetTypeName(value.GetType());
    if (!type)
    {
        out += "empty";
        return;
    }
    out += type;
    out += " = ";
    // Collected separately because the type decides what goes around it: quotes for strings,
    // brackets for integer and float lists, nothing otherwise.
    std::string data;
    NPropertyFileText::AppendValueData(data, value);
    if (value.GetType() == CPropertyValue::kTypeString)
        AppendQuoted(out, data);
    else if (value.GetType() == CPropertyValue::kTypeIntList ||
             value.GetType() == CPropertyValue::kTypeFloatList)
        out += "[" + data + "]";
    else
        out += data;
}

// Children and values together, in the containers' key order.
template <class TContainer> void AppendTree(std::string& out, const TContainer& container, int depth)
{
    const std::string indent(static_cast<size_t>(depth) * 4, ' ');
    auto child = container.FirstChild();
    auto value = container.FirstValue();
    // A merge of two sorted sequences that ends when both are used up. With values 3 and 7 and a
    // child 5, the output order is 3, 5, 7. It relies on each iteration running in ascending
    // PropertyKeyBits order.
    while (child != container.End() || value != container.End())
    {
        // A finished side must not have its key read, hence the End checks before the comparison.
        // On equal keys the child comes first, as the comparison is strict.
        const bool takeValue = child == container.End() ||
                               (value != container.End() && PropertyKeyBits(TContainer::KeyAt(value)) <
                                                                PropertyKeyBits(TContainer::KeyAt(child)));
        if (takeValue)
        {
            out += indent + KeyText(TContainer::KeyAt(value)) + ": ";
            AppendValue(out, container.ValueAt(value));
            out += '\n';
            value = container.NextValue(value);
            continue;
        }
        out += indent + KeyText(TContainer::KeyAt(child)) + " {\n";
        AppendTree(out, container.ChildAt(child), depth + 1);
        out += indent + "}\n";
        child = container.NextChild(child);
    }
}

EPropertyForm DetectForm(NLibrary::CFile& file)
{
    char bytes[64];
    size_t read = 0;
    file.Read(bytes, 1, sizeof bytes, &read);
    // Back to the start, because the reader that follows needs the bytes looked at here.
    file.Seek(0);
    for (size_t i = 0; i < read; ++i)
    {
        const char c = bytes[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        // The first byte that is not blank decides; nothing after it is looked at.
        return c == '<' ? EPropertyForm::Text : EPropertyForm::Binary;
    }
    // Blank or empty: the text reader makes nothing of it either way.
    return EPropertyForm::Text;
}

template <class TContainer> void LoadAndPrint(NLibrary::CFile& file, int format, std::string& out)
{
    TContainer root;
    TPropertyFile<TContainer, NullPropertyExtender<TContainer>> reader;
    reader.LoadFromStream(format, file, root);
    AppendTree(out, root, 0);
}
} // namespace

// Clears out first, so afterwards it holds either the tree or the reason for a failure, never
// leftovers from an earlier call.
bool DumpPropertyFile(const std::string& path, EPropertyForm form, std::string& out)
{
    out.clear();
    NLibrary::CFile file;
    if (!file.Open(path, 0, false))
    {
        out = "cannot open " + path;
        return false;
    }
    // After this form is Text or Binary, which is why the plain else below is enough.
    if (form == EPropertyForm::Detect)
        form = DetectForm(file);
    // Only the text form has names; the binary form is read by key.
    if (form == EPropertyForm::Text)
        LoadAndPrint<CNamedContainer>(file, 0, out);
    else
        LoadAndPrint<CHashedContainer>(file, 2, out);
    return true;
}
