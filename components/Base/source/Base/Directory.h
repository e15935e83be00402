#pragma once
#include <cstdint>
#include <string>

// A directory scan's callback. Results of OnDirectory: 0 descend, 1 skip,
// anything else ends the scan with false. Results of OnFile: 0 and 1 go on,
// anything else ends the scan with false.
class CCallback
{
public:
    virtual ~CCallback() = default;
    virtual int OnDirectory(const std::string& folder, const std::string& name, const std::string& fullPath)
    {
        (void)folder, (void)name, (void)fullPath;
        return 0;
    }
    virtual int OnFile(const std::string& folder, const std::string& name, const std::string& fullPath)
    {
        (void)folder, (void)name, (void)fullPath;
        return 0;
    }
};

// Visits the folder's entries in name order, skipping names that begin with
// "."; the full path is folder + "\" + name. True at the end of the listing
// and for a folder that cannot be listed.
bool ScanDirectory(CCallback& callback, const std::string& folder);

// Find record of FindFirstFile/FindNextFile.
struct SFindRecord
{
    std::string name; // at most 255 characters
    bool isDirectory = false;
    uint32_t size = 0;
};

// Lists the entries of pattern's folder whose names match its last component
// ("*" and "?", any case; "name.*" also matches "name"), in name order.
// FindFirstFile returns the search handle, or -1 when nothing matches;
// FindNextFile returns 0, or -1 when nothing more is found.
intptr_t FindFirstFile(SFindRecord& record, const std::string& pattern);
int FindNextFile(intptr_t handle, SFindRecord& record);
void FindClose(intptr_t handle);
