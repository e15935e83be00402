/*
 * Exchanges requests and JSON replies with the online service through one libcurl handle that is
 * kept between calls, and fetches files through a separate handle per download. Reset makes the
 * handle and the base URL; Call extends that URL with client name, method and query, collects the
 * reply in memory and parses it. Failures are counted and written to diagnostic files. Uploads are
 * passed to a worker that is created when the first one is queued.
 */
#include "Online/QuilmTransport.h"

#include "Base/Debug.h"
#include "Online/QuilmKeys.h"
#include "Online/QuilmRequest.h"
#include "Online/QuilmUploadWorker.h"

#include "Online/QuilmJson.h"
#include <curl/curl.h>

#include <cctype>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace
{
// libcurl's global state is set up once, before the first handle; OpenSSL 3
// locks itself, so no locking callbacks are installed.
void InitCurlOnce()
{
    // The static local is initialised exactly once even if several threads get here together. The
    // result is kept, so a failed setup is reported again at each later call.
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK)
        DebugPrintf("CQuilmTransport: curl_global_init failed (%d)\n", static_cast<int>(result));
}

// The overflow flag lets Call tell an oversized reply from other write failures, which libcurl
// reports with the same code.
struct SReplyBuffer
{
    std::string text;
    bool overflow = false;
};

// libcurl calls this for each piece of the body and treats a return value other than the piece's
// size as an error. The size is checked before appending, so text stays within 16777216 bytes.
size_t CollectReply(char* data, size_t size, size_t count, void* user)
{
    auto* buffer = static_cast<SReplyBuffer*>(user);
    const size_t bytes = size * count;
    if (buffer->text.size() + bytes > CQuilmTransport::kMaxReplySize)
    {
        buffer->overflow = true;
        return 0; // fails the transfer
    }
    buffer->text.append(data, bytes);
    return bytes;
}

// unique_ptr does not call its deleter on null, so a failed fopen never reaches fclose.
struct SFileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, SFileCloser>;

void ReportUnopenedFile(const std::string& name)
{
    DebugPrintf("\ncould not open file \"%s\"\n", name.c_str());
}

// Writes the node's own line, then recurses with a longer path. For {"a":[1,true]} and the root
// path "." the lines are .={} then .a=[] then .a[0]=1 then .a[1]=true.
void AppendTreeLines(const Json::Value& value, const std::string& path, std::string& out)
{
    // Holds numbers only, at most a 20-digit integer or a %.16g real. Paths and strings have no
    // length limit and go straight to out.
    char line[64];
    switch (value.type())
    {
    case Json::nullValue:
        out += path + "=null\n";
        return;
    case Json::intValue:
        std::snprintf(line, sizeof(line), "=%" PRId64 "\n", static_cast<int64_t>(value.asInt64()));
        out += path + line;
        return;
    case Json::uintValue:
        std::snprintf(line, sizeof(line), "=%" PRIu64 "\n", static_cast<uint64_t>(value.asUInt64()));
        out += path + line;
        return;
    case Json::realValue:
        std::snprintf(line, sizeof(line), "=%.16g\n", value.asDouble());
        out += path + line;
        return;
    case Json::stringValue:
        out += path + "=\"" + value.asString() + "\"\n";
        return;
    case Json::booleanValue:
        out += path + (value.asBool() ? "=true\n" : "=false\n");
        return;
    case Json::arrayValue:
        out += path + "=[]\n";
        for (Json::ArrayIndex i = 0; i < value.size(); ++i)
            AppendTreeLines(value[i], path + "[" + std::to_string(i) + "]", out);
        return;
    case Json::objectValue:
        out += path + "={}\n";
        // The root path already ends in a dot, so its member a becomes ".a" and not "..a"; below
        // that a dot is added, as in ".a.b".
        for (const std::string& name : value.getMemberNames())
            AppendTreeLines(value[name], (path.back() == '.' ? path : path + ".") + name, out);
        return;
    }
}
} // namespace

// The session id has to be in place before Reset runs, because Reset builds the base URL from it.
CQuilmTransport::CQuilmTransport(std::string host, std::string sessionId, std::string protocolTag)
    : m_sessionId(std::move(sessionId)), m_protocolTag(std::move(protocolTag))
{
    Reset(host);
}

// The worker drains before the handle goes.
CQuilmTransport::~CQuilmTransport()
{
    m_uploadWorker.reset();
    ReleaseHandle();
}

// The handle goes before the header list it may still refer to. Both pointers are nulled so that
// Reset and the destructor can each call this at any time.
void CQuilmTransport::ReleaseHandle()
{
    if (m_handle)
        curl_easy_cleanup(m_handle);
    m_handle = nullptr;
    if (m_headers)
        curl_slist_free_all(m_headers);
    m_headers = nullptr;
}

// Starts over with plain http and a zero failure count, so a caller that wants https must call
// BuildRpcUrl(true) after each Reset. If no handle can be made, Call returns false.
void CQuilmTransport::Reset(const std::string& host)
{
    InitCurlOnce();
    ReleaseHandle();
    m_failures = 0;
    m_host = host;
    m_handle = curl_easy_init();
    BuildRpcUrl(false);
    // An empty Expect header: form posts go out at once instead of waiting
    // for the server's 100 Continue.
    m_headers = curl_slist_append(nullptr, "Expect:");
}

// Runs again for each change of scheme or host, since the base URL is stored and not derived per
// call. With session id "abc" it ends in kPathSid, a slash and "abc"; with kQuilmNoSession that
// part is left out.
void CQuilmTransport::BuildRpcUrl(bool https)
{
    m_useHttps = https;
    m_rpcUrl = std::string(https ? NQuilm::kHttpsScheme : NQuilm::kHttpScheme) + m_host + "/" +
               NQuilm::kPathJson + "/" + NQuilm::kPathProtocolVersion;
    if (m_sessionId != NQuilm::kQuilmNoSession)
        m_rpcUrl += std::string("/") + NQuilm::kPathSid + "/" + m_sessionId;
}

// Needs SetClientName first, or the URL gets an empty segment. Nothing is escaped here, so the
// parts must arrive ready for a URL.
std::string CQuilmTransport::BuildCallUrl(const char* method, const CQuilmRequest* request) const
{
    std::string url = m_rpcUrl + "/" + m_clientName + "/" + method;
    if (request && request->HasQuery())
        url += "/" + request->GetQuery();
    return url;
}

// libcurl allocates the result, so it has to go back through curl_free. A failed escape gives an
// empty string, the same as an empty input.
std::string CQuilmTransport::Escape(const std::string& text) const
{
    char* escaped = curl_easy_escape(m_handle, text.data(), static_cast<int>(text.size()));
    if (!escaped)
        return std::string();
    std::string result(escaped);
    curl_free(escaped);
    return result;
}

// Uses the shared handle and failure counter without a lock, so one transport must not run two
// calls at once.
bool CQuilmTransport::Call(const char* method, const Json::Value& scratch, Json::Value& reply,
                           bool writeReplyTree, const CQuilmRequest* request)
{
    (void)scratch;
    if (!m_handle)
        return false;
    const std::string url = BuildCallUrl(method, request);
    SReplyBuffer buffer;
    char errorText[CURL_ERROR_SIZE] = {};

    CURL* handle = m_handle;
    // Every option is set again below; the reset keeps the live connections
    // but clears the count of retries on a fresh connection, which this
    // libcurl otherwise keeps across transfers: after five kept-alive
    // connections closed by the service just as they were reused, every
    // later one failed the call at once.
    curl_easy_reset(handle);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // Response headers in the buffer would keep the reply from parsing as JSON.
    curl_easy_setopt(handle, CURLOPT_HEADER, 0L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CollectReply);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &buffer);
    // Has to follow the reset above, which also clears the time-outs and peer checks.
    ApplyTransferOptions(handle, m_useHttps);
    if (request && request->HasBody())
    {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        // libcurl keeps only the pointer, so the body must stay unchanged until the transfer ends.
        // The explicit size below lets a body contain zero bytes.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request->GetBody().c_str());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(request->GetBody().size()));
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, m_headers);
    }
    else
    {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    }

    const CURLcode result = curl_easy_perform(handle);
    // The buffers of this call die with it.
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
    if (result != CURLE_OK)
    {
        // Counted before the line is written, so the first failure, say a refused connection, is
        // logged as "1 Curl result: 7." and its text. A successful call does not set the count
        // back.
        ++m_failures;
        const char* text = errorText[0] ? errorText : curl_easy_strerror(result);
        if (buffer.overflow)
            text = "reply too large";
        char line[CURL_ERROR_SIZE + 64];
        std::snprintf(line, sizeof(line), "%d Curl result: %d. %s", m_failures, static_cast<int>(result),
                      text);
        AppendLine(line, "libcurl_error.txt");
        return false;
    }

    long status = 0;
    // An error status is only recorded. The body is still parsed below, so a 500 with a JSON body
    // replaces reply and returns true.
    if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status != 200)
        WriteErrorResponse(method, buffer.text + "\nResponse code: " + std::to_string(status) + "\n");

    Json::Value parsed;
    std::string errors;
    // Parsing into a local keeps the caller's reply intact when the text is not JSON.
    if (NQuilm::ParseText(buffer.text.data(), buffer.text.data() + buffer.text.size(), parsed, &errors, true))
    {
        reply = std::move(parsed);
        if (writeReplyTree)
            WriteReplyTree(reply, std::string(method) + ".txt");
    }
    else
    {
        DebugPrintf("CQuilmTransport: the reply to \"%s\" is not JSON\n", method);
    }
    return true;
}

void CQuilmTransport::ApplyTransferOptions(void* handle, bool https) const
{
    // Keeps libcurl from using signals for time-outs, which does not work reliably in a program
    // with several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect therefore arrives as a plain 3xx status: Call writes an error file for it and
    // DownloadToFile fails.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, m_settings.connectTimeoutSeconds);
    // With the default settings a transfer that stays below one byte a second for 30 seconds is
    // aborted. There is no limit on total time, so a slow but steady download can finish.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, m_settings.lowSpeedTimeSeconds);
    if (https)
    {
        // The session id travels in every URL: only a verified peer may see it.
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        // The value 2 demands that the certificate's name match the host, in addition to the chain
        // check above.
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(handle, CURLOPT_SSL_SESSIONID_CACHE, 0L);
        if (!m_settings.caFile.empty())
            curl_easy_setopt(handle, CURLOPT_CAINFO, m_settings.caFile.c_str());
    }
}

namespace
{
struct SDownload
{
    std::FILE* file = nullptr;
    long long bytes = 0;
};

// Adds up the bytes before writing, so the file never grows past the limit. A short fwrite, as on
// a full disk, also fails the transfer.
size_t WriteDownload(char* data, size_t size, size_t count, void* user)
{
    auto* download = static_cast<SDownload*>(user);
    const size_t bytes = size * count;
    download->bytes += static_cast<long long>(bytes);
    if (download->bytes > CQuilmTransport::kMaxDownloadSize)
        return 0;
    return std::fwrite(data, 1, bytes, download->file);
}

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    for (size_t i = 0; prefix[i]; ++i)
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}
} // namespace

// Leaves m_handle and m_failures alone, so a failed download does not show in GetFailureCount.
bool CQuilmTransport::DownloadToFile(const std::string& url, const std::string& path) const
{
    const bool https = StartsWithNoCase(url, "https://");
    if (!https && !StartsWithNoCase(url, "http://"))
    {
        DebugPrintf("CQuilmTransport: \"%s\" is no http or https address, not downloaded\n", url.c_str());
        return false;
    }
    // Lies in the target's folder so that the final rename needs no copy between volumes. Two
    // simultaneous downloads to one path would write to the same temporary file.
    const std::string partPath = path + ".download";
    SDownload download;
    download.file = std::fopen(partPath.c_str(), "wb");
    if (!download.file)
    {
        DebugPrintf("Error opening %s for output.\n", path.c_str());
        AppendLine("Failed to create stream. " + path, "open_stream.txt");
        return false;
    }
    InitCurlOnce();
    CURL* handle = curl_easy_init();
    char errorText[CURL_ERROR_SIZE] = {};
    // Stays in place when no handle could be made, which sends that case through the common
    // failure path below.
    CURLcode result = CURLE_FAILED_INIT;
    long status = 0;
    if (handle)
    {
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(handle, CURLOPT_HEADER, 0L);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &WriteDownload);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &download);
        // Turns away a file whose announced length is too large before its body is read;
        // WriteDownload catches those that announce none.
        curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxDownloadSize));
        ApplyTransferOptions(handle, https);
        result = curl_easy_perform(handle);
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(handle);
    }
    // Closing flushes the last buffered bytes, so its result belongs to the success check. It also
    // has to come before the rename, which Windows refuses for a file opened this way.
    const bool written = std::fclose(download.file) == 0;
    std::string failure;
    if (result != CURLE_OK)
        failure = errorText[0] ? errorText : curl_easy_strerror(result);
    else if (status != 200)
        failure = "HTTP status " + std::to_string(status);
    else if (!written)
        failure = "the file could not be written";
    std::error_code error;
    if (failure.empty())
    {
        std::filesystem::rename(partPath, path, error);
        if (error)
            failure = "the file could not be put in place: " + error.message();
    }
    if (failure.empty())
        return true;
    // Reached after a failed rename as well. The outcome is already decided, so the result of the
    // removal is ignored.
    std::filesystem::remove(partPath, error);
    DebugPrintf("\n\nError: unable to download \"%s\"\nlibcurl reported: %s\n", url.c_str(), failure.c_str());
    AppendLine("Error: unable to download: " + url + ". error: " + failure, "_download_url_error.txt");
    return false;
}

// The worker is built once and not replaced by later changes, so SetSettings and BuildRpcUrl
// belong before the first upload.
void CQuilmTransport::QueueUpload(int32_t userId, const std::string& path, const CQuilmRequest& request)
{
    if (!m_uploadWorker)
        m_uploadWorker =
            std::make_unique<CQuilmUploadWorker>(m_host, m_sessionId, m_protocolTag, m_useHttps, m_settings);
    m_uploadWorker->Enqueue(std::make_unique<CQuilmUploadJob>(CQuilmUploadJob{userId, path, request}));
}

int32_t CQuilmTransport::PendingUploads() const
{
    return m_uploadWorker ? m_uploadWorker->GetPendingCount() : 0;
}

// The folder is not created here; if it is missing, the fopen of each caller fails and is
// reported.
std::string CQuilmTransport::DiagnosticsPath(const std::string& fileName) const
{
    if (m_settings.diagnosticsFolder.empty())
        return fileName;
    return m_settings.diagnosticsFolder + "/" + fileName;
}

void CQuilmTransport::AppendLine(const std::string& text, const std::string& fileName) const
{
    const FilePtr file(std::fopen(DiagnosticsPath(fileName).c_str(), "a"));
    if (!file)
    {
        ReportUnopenedFile(fileName);
        return;
    }
    std::fprintf(file.get(), "%s\n", text.c_str());
}

// At second 1700000000 a failed "login" goes to "1700000000_login_error.txt". A second error of
// the same method within that second overwrites the first.
void CQuilmTransport::WriteErrorResponse(const char* method, const std::string& body) const
{
    const long long seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const std::string name = std::string("_") + method + "_error.txt";
    const FilePtr file(std::fopen(DiagnosticsPath(std::to_string(seconds) + name).c_str(), "wt"));
    if (!file)
    {
        ReportUnopenedFile(name);
        return;
    }
    std::fwrite(body.data(), 1, body.size(), file.get());
}

std::string CQuilmTransport::ReplyTreeText(const Json::Value& value)
{
    std::string text;
    AppendTreeLines(value, ".", text);
    return text;
}

void CQuilmTransport::WriteReplyTree(const Json::Value& value, const std::string& fileName) const
{
    // Opened for overwriting, so the file shows the latest reply only.
    const FilePtr file(std::fopen(DiagnosticsPath(fileName).c_str(), "w"));
    if (!file)
    {
        ReportUnopenedFile(fileName);
        return;
    }
    const std::string text = ReplyTreeText(value);
    std::fwrite(text.data(), 1, text.size(), file.get());
}
