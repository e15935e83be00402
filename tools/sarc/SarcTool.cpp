/*
 * Packs a folder into one zlib-compressed SARC file and lists or extracts the entries of such a
 * file. Packing collects the files in a CSarcWriter and writes the output last. Listing and
 * extracting both go through ReadTable, which inflates the whole file into memory, reads the table
 * from its start and checks the entries' ranges. Failures come back as false with a reason in
 * error.
 */
#include "SarcTool.h"

#include "GameSystem/Resources/SarcFile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <zlib.h>

namespace fs = std::filesystem;

namespace NSarcTool
{
namespace
{
// Far more than the loader can use; stops a hostile stream from filling memory.
constexpr size_t kMaxInflatedSize = size_t(1) << 32;

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        error = "cannot open " + path;
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string& error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Buffered bytes may fail only when flushed, so the test comes after the flush. It also
    // catches a file that did not open, because the stream stays failed through the write.
    if (!out.flush())
    {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

// On success each entry lies within content, which lets ExtractEntry cut by offset and size
// without checking again.
bool ReadTable(const std::string& path, std::string& content, CSarcTable& table, std::string& error)
{
    if (!InflateFile(path, content, error))
        return false;
    // Only the first block is offered to the table reader, or less when the content is shorter, so
    // the table must fit there.
    const size_t firstBlock = std::min<size_t>(content.size(), kSarcBlockSize);
    if (!table.Read(reinterpret_cast<const uint8_t*>(content.data()), firstBlock, path))
    {
        error = path + " has no readable SARC table of contents";
        return false;
    }
    for (const auto& [name, entry] : table.GetEntries())
        if (uint64_t(entry.offset) + entry.size > content.size())
        {
            error = "entry " + name + " runs past the end of " + path;
            return false;
        }
    return true;
}
} // namespace

bool PackFolder(const std::string& folder, const std::string& output, int level, std::string& error)
{
    std::error_code code;
    if (!fs::is_directory(folder, code))
    {
        error = folder + " is not a folder";
        return false;
    }
    CSarcWriter writer;
    // The error_code forms report through code instead of throwing. A failure also ends the loop,
    // so code is looked at again below to tell it from a finished walk.
    for (fs::recursive_directory_iterator it(folder, code), end; !code && it != end; it.increment(code))
    {
        if (!it->is_regular_file())
            continue;
        // generic_string gives "/" on each platform, so one replacement is enough: models/deer.rbm
        // becomes models\deer.rbm.
        std::string name = fs::relative(it->path(), folder).generic_string();
        std::replace(name.begin(), name.end(), '/', '\\');
        std::string bytes;
        if (!ReadWholeFile(it->path().string(), bytes, error) || !writer.Add(name, std::move(bytes), error))
            return false;
    }
    if (code)
    {
        error = "cannot list " + folder + ": " + code.message();
        return false;
    }
    // The file is built in memory first, so a failed build leaves an existing output untouched.
    std::string file;
    return writer.BuildCompressed(file, level, error) && WriteWholeFile(output, file, error);
}

bool InflateFile(const std::string& path, std::string& content, std::string& error)
{
    std::string file;
    if (!ReadWholeFile(path, file, error))
        return false;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
    {
        error = "zlib inflateInit failed";
        return false;
    }
    stream.next_in = reinterpret_cast<Bytef*>(file.data());
    stream.avail_in = static_cast<uInt>(file.size());
    content.clear();
    char buffer[65536];
    int result = Z_OK;
    // The limit is tested before each 64 KiB piece. Stopping there leaves result at Z_OK, which is
    // refused below like any unfinished stream.
    while (result == Z_OK && content.size() < kMaxInflatedSize)
    {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof(buffer);
        result = inflate(&stream, Z_NO_FLUSH);
        content.append(buffer, sizeof(buffer) - stream.avail_out);
        // The input ran out before the stream's end, as with a truncated file.
        if (result == Z_BUF_ERROR && stream.avail_in == 0)
            break;
    }
    inflateEnd(&stream);
    // Only Z_STREAM_END means that the data was complete and its checksum matched.
    if (result != Z_STREAM_END)
    {
        error =
            path + " is not one complete zlib stream" + (stream.msg ? std::string(": ") + stream.msg : "");
        return false;
    }
    return true;
}

bool ListFile(const std::string& path, std::ostream& out, std::string& error)
{
    std::string content;
    CSarcTable table;
    if (!ReadTable(path, content, table, error))
        return false;
    for (const auto& [name, entry] : table.GetEntries())
        out << entry.offset << ' ' << entry.size << ' ' << name << '\n';
    return true;
}

bool ExtractEntry(const std::string& path, const std::string& name, const std::string& output,
                  std::string& error)
{
    std::string content;
    CSarcTable table;
    if (!ReadTable(path, content, table, error))
        return false;
    const auto found = table.GetEntries().find(name);
    if (found == table.GetEntries().end())
    {
        error = "no entry " + name + " in " + path;
        return false;
    }
    return WriteWholeFile(output, content.substr(found->second.offset, found->second.size), error);
}
} // namespace NSarcTool
