#pragma once
// The text form of TPropertyFile: loading either form by request or by
// extension, the element callbacks, and saving the text form.
#include "Base/Debug.h"
#include "Base/File.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#define TPF_TEXT_TEMPLATE template <class TContainer, class TExtender>
#define TPF_TEXT TPropertyFile<TContainer, TExtender>

namespace NPropertyFileText
{
// The name's key; hash-keyed containers also take a key written as "0x........".
template <class TContainer> typename TContainer::KeyType KeyOfName(const std::string& name)
{
    if constexpr (std::is_same_v<typename TContainer::KeyType, uint32_t>)
    {
        uint32_t key = 0;
        if (ParseKeyName(name, key))
            return key;
    }
    return TContainer::MakeKey(name.c_str());
}
} // namespace NPropertyFileText

TPF_TEXT_TEMPLATE int TPF_TEXT::GetFormatFromExtension(const std::string& name)
{
    return NPropertyFileText::GetFormatFromExtension(name);
}

TPF_TEXT_TEMPLATE int TPF_TEXT::ClassifyElement(const std::string& tag)
{
    return NPropertyFileText::ClassifyElement(tag);
}

TPF_TEXT_TEMPLATE CPropertyValue TPF_TEXT::ParseValueText(const std::string& typeName,
                                                          const std::string& text)
{
    CPropertyValue value;
    NPropertyFileText::ParseValueText(typeName, text, value);
    return value;
}

TPF_TEXT_TEMPLATE bool TPF_TEXT::Load(const std::string& path, TContainer& container, int formatRequest)
{
    NLibrary::CFile file;
    if (!file.Open(path, 0, true))
        return false;
    const bool result = LoadFromStream(formatRequest, file, container);
    // A suspended text load cannot go on once its file is closed.
    m_parser.SetStream(nullptr);
    return result;
}

TPF_TEXT_TEMPLATE bool TPF_TEXT::LoadFromStream(int formatRequest, NLibrary::CStream& stream,
                                                TContainer& container)
{
    m_format = formatRequest == 1 ? GetFormatFromExtension(stream.GetName()) : formatRequest;
    if (m_format == 0)
    {
        if (m_lastParseResult == CSimpleXMLParser::PARSE_SUSPENDED)
        {
            m_lastParseResult = m_parser.Parse();
            return true;
        }
        if (m_containerStack.empty() || m_containerStack.back() != &container)
            m_containerStack.push_back(&container);
        m_parser.SetCallbacks(this);
        m_parser.SetStream(&stream);
        m_lastParseResult = m_parser.Parse();
    }
    else if (m_format == 2)
        LoadBinary(stream, container);
    else
        DebugPrintf("Unsupported load format\n");
    return true;
}

TPF_TEXT_TEMPLATE std::vector<const char*> TPF_TEXT::FlattenAttributes(const TXMLAttributes& attributes)
{
    std::vector<const char*> flat;
    flat.reserve(attributes.size() * 2 + 1);
    for (const auto& [name, value] : attributes)
    {
        flat.push_back(name.c_str());
        flat.push_back(value.c_str());
    }
    flat.push_back(nullptr);
    return flat;
}

TPF_TEXT_TEMPLATE void TPF_TEXT::OnStartElement(const std::string& tag, TXMLAttributes& attributes)
{
    // Once, here: the parser hands the same map to the end tag.
    for (auto& [name, value] : attributes)
        value = NPropertyFileText::Unescape(value);
    if (m_extender)
        m_extender->OnElementStart(tag.c_str(), FlattenAttributes(attributes).data());

    const int kind = ClassifyElement(tag);
    if (kind != NPropertyFileText::ELEMENT_OBJECT && kind != NPropertyFileText::ELEMENT_SUBOBJECT)
        return;
    if (m_containerStack.empty())
        return;
    const std::string& name = attributes["name"];
    TContainer& child = m_containerStack.back()->CreateChild(NPropertyFileText::KeyOfName<TContainer>(name));
    if (kind == NPropertyFileText::ELEMENT_OBJECT)
    {
        const auto type = attributes.find("type");
        if (type != attributes.end())
            child.SetString(TContainer::MakeKey("_CLASS"), type->second.c_str());
    }
    m_containerStack.push_back(&child);
    if (m_extender && kind == NPropertyFileText::ELEMENT_OBJECT)
        m_extender->OnObjectStart(child);
}

TPF_TEXT_TEMPLATE int TPF_TEXT::OnEndElement(const std::string& tag, TXMLAttributes& attributes,
                                             const std::string& text)
{
    int answer = 0;
    if (m_extender)
        answer = m_extender->OnElementEnd(tag.c_str(), FlattenAttributes(attributes).data(), text.c_str());

    switch (ClassifyElement(tag))
    {
    case NPropertyFileText::ELEMENT_OBJECT:
        EndObject();
        break;
    case NPropertyFileText::ELEMENT_SUBOBJECT:
    {
        const auto type = attributes.find("type");
        if (type != attributes.end() && type->second == "string")
            MergeSubobject(NPropertyFileText::Unescape(text));
        PopContainer();
        break;
    }
    case NPropertyFileText::ELEMENT_VALUE:
    {
        const auto name = attributes.find("name");
        const auto type = attributes.find("type");
        if (name != attributes.end() && type != attributes.end() && !m_containerStack.empty())
            m_containerStack.back()->SetValue(NPropertyFileText::KeyOfName<TContainer>(name->second),
                                              ParseValueText(type->second, text));
        break;
    }
    default:
        break;
    }
    return answer;
}

TPF_TEXT_TEMPLATE int TPF_TEXT::OnEmptyElement(const std::string& tag, TXMLAttributes& attributes,
                                               const std::string& text)
{
    OnStartElement(tag, attributes);
    return OnEndElement(tag, attributes, text);
}

// The root stays: only containers that elements pushed are popped.
TPF_TEXT_TEMPLATE TContainer* TPF_TEXT::PopContainer()
{
    if (m_containerStack.size() < 2)
        return nullptr;
    TContainer* top = m_containerStack.back();
    m_containerStack.pop_back();
    return top;
}

TPF_TEXT_TEMPLATE void TPF_TEXT::EndObject()
{
    if (m_containerStack.size() < 2)
        return;
    TContainer* object = m_containerStack.back();
    const bool taken = m_extender && m_extender->OnObjectEnd(*object) == 1;
    PopContainer();
    if (taken)
        m_containerStack.back()->RemoveEntry(object);
}

TPF_TEXT_TEMPLATE void TPF_TEXT::MergeSubobject(const std::string& path)
{
    if (m_containerStack.size() < 2)
        return;
    TContainer* target = m_containerStack.back();
    const TContainer* found = nullptr;
    if (m_containerStack.front()->FindByPath(path.c_str(), found) != 0 || !found)
        return;
    // A path to the subobject itself or to one of its parents would merge a
    // tree into its own inside: merge a snapshot instead.
    if (std::find(m_containerStack.begin(), m_containerStack.end(), found) != m_containerStack.end())
    {
        const typename TContainer::OwnedChild snapshot = TContainer::CopyFrom(*found);
        target->MergeFrom(*snapshot);
        return;
    }
    target->MergeFrom(*found);
}

TPF_TEXT_TEMPLATE bool
TPF_TEXT::Save(const std::string& path,
               const TContainer& container) requires(!std::is_same_v<typename TContainer::KeyType, uint32_t>)
{
    m_format = 0;
    if (path.empty())
        return false;
    return NPropertyFileText::SaveReplacing(path,
                                            [&](NLibrary::CStream& stream)
                                            {
                                                m_outputStream = &stream;
                                                std::string text;
                                                text.reserve(10240);
                                                const bool written = WriteXml(container, text, 0);
                                                m_outputStream = nullptr;
                                                return written;
                                            });
}

TPF_TEXT_TEMPLATE bool
TPF_TEXT::WriteXml(const TContainer& container, std::string& text,
                   int depth) requires(!std::is_same_v<typename TContainer::KeyType, uint32_t>)
{
    const auto classKey = TContainer::MakeKey("_CLASS");
    const std::string tabs(static_cast<size_t>(depth), '\t');
    bool written = true;
    auto child = container.FirstChild();
    auto value = container.FirstValue();
    // Children and values together in key order.
    while (child != container.End() || value != container.End())
    {
        const bool takeValue = child == container.End() ||
                               (value != container.End() && PropertyKeyBits(TContainer::KeyAt(value)) <
                                                                PropertyKeyBits(TContainer::KeyAt(child)));
        if (takeValue)
        {
            std::string line = tabs + "<value name=\"";
            NPropertyFileText::AppendEscaped(line, TContainer::KeyAt(value).GetText());
            line += "\" ";
            // Types without a text form are left out whole.
            if (NPropertyFileText::AppendValueText(line, container.ValueAt(value)))
                text += line;
            value = container.NextValue(value);
            continue;
        }
        const TContainer& entry = container.ChildAt(child);
        text += tabs + "<object name=\"";
        NPropertyFileText::AppendEscaped(text, TContainer::KeyAt(child).GetText());
        std::string className;
        if (entry.GetString(classKey, className))
        {
            text += "\" type=\"";
            NPropertyFileText::AppendEscaped(text, className);
        }
        text += "\">\n";
        written = WriteXml(entry, text, depth + 1) && written;
        text += tabs + "</object>\n";
        child = container.NextChild(child);
    }
    // Without an output stream the text stays in the caller's string.
    if (m_outputStream)
    {
        size_t bytes = 0;
        written = m_outputStream->Write(text.data(), 1, text.size(), &bytes) == 0 && bytes == text.size() &&
                  written;
        text.clear();
    }
    return written;
}

#undef TPF_TEXT_TEMPLATE
#undef TPF_TEXT
