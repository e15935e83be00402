#pragma once
// Sound project files written in the binary property form the core reads.
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace NSoundTest
{
inline uint32_t Key(const char* name) { return CPropertyContainer::MakeKey(name); }

struct SMixerRow
{
    int32_t uid;
    int32_t parentUid; // -2: no "parent_uid" key
    const char* name = "";
};

// Adds the rows under "mixers" so that the file lists them in row order.
inline void AddMixers(CPropertyContainer& project, const std::vector<SMixerRow>& rows)
{
    CPropertyContainer& mixers = project.CreateChild(Key("mixers"));
    std::vector<uint32_t> keys;
    for (size_t i = 0; i < rows.size(); ++i)
        keys.push_back(Key(("mixer_" + std::to_string(i)).c_str()));
    std::sort(keys.begin(), keys.end());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        CPropertyContainer& entry = mixers.CreateChild(keys[i]);
        if (rows[i].uid != -2)
            entry.SetInt(Key("uid"), rows[i].uid);
        if (rows[i].parentUid != -2)
            entry.SetInt(Key("parent_uid"), rows[i].parentUid);
        if (*rows[i].name)
            entry.SetString(Key("name"), rows[i].name);
    }
}

inline bool WriteProject(const std::string& path, const CPropertyContainer& root)
{
    using CFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    return NPropertyFileText::SaveReplacing(
        path, [&root](NLibrary::CStream& stream) { return CFile::WriteBinaryContainer(stream, root); });
}
} // namespace NSoundTest
