#pragma once
#include <json/value.h>

#include <cstdint>
#include <memory>
#include <string>

class CQuilmRequest;
class CQuilmUploadWorker;
struct curl_slist;

// Transfer settings that are not part of the protocol: where the service's
// certificate authority is, how long a silent server is waited for, and
// where the diagnostic files go.
struct SQuilmTransportSettings
{
    // Empty: the system's certificate store.
    std::string caFile;
    long connectTimeoutSeconds = 10;
    // A transfer slower than a byte a second for this long is given up.
    long lowSpeedTimeSeconds = 30;
    // Empty: the working directory.
    std::string diagnosticsFolder;
};

// One blocking HTTP(S) exchange with the online service per call: the
// request goes to "<base>/<client name>/<method>[/<query>]", the reply is
// read as JSON. Peers' certificates and host names are verified, and only
// http and https are spoken, without redirects.
class CQuilmTransport
{
public:
    CQuilmTransport(std::string host, std::string sessionId, std::string protocolTag);
    ~CQuilmTransport();
    CQuilmTransport(const CQuilmTransport&) = delete;
    CQuilmTransport& operator=(const CQuilmTransport&) = delete;

    // Replies beyond this size fail the transfer.
    static constexpr size_t kMaxReplySize = 16 * 1024 * 1024;
    // Downloads beyond this size fail.
    static constexpr long long kMaxDownloadSize = 256LL * 1024 * 1024;

    void Reset(const std::string& host);
    void BuildRpcUrl(bool https);
    void SetClientName(std::string name) { m_clientName = std::move(name); }
    void SetSettings(SQuilmTransportSettings settings) { m_settings = std::move(settings); }

    // True when the transfer itself went through, whatever the HTTP status
    // and whether the reply was JSON (a reply that is not leaves `reply` as
    // it was). `scratch` is not touched; `request` may be none.
    bool Call(const char* method, const Json::Value& scratch, Json::Value& reply, bool writeReplyTree,
              const CQuilmRequest* request);
    // Fetches an http or https URL into the file at `path`, on a transfer
    // handle of its own. Only a whole 200 reply lands there (through a
    // temporary file beside it); otherwise false, the file untouched.
    bool DownloadToFile(const std::string& url, const std::string& path) const;

    // Hands a photo to the upload worker, made on first use with this
    // transport's address, session and settings.
    void QueueUpload(int32_t userId, const std::string& path, const CQuilmRequest& request);
    // Photos queued or being sent; 0 without a worker.
    int32_t PendingUploads() const;

    // The URL a call of `method` with `request` goes to.
    std::string BuildCallUrl(const char* method, const CQuilmRequest* request) const;
    // Percent-escapes every byte but letters and digits.
    std::string Escape(const std::string& text) const;

    // Diagnostic files in the diagnostics folder; a file that cannot be
    // opened gives a "could not open file" line and nothing else.
    void AppendLine(const std::string& text, const std::string& fileName) const;
    void WriteReplyTree(const Json::Value& value, const std::string& fileName) const;
    // One line per node, depth first, from the root ".".
    static std::string ReplyTreeText(const Json::Value& value);

    const std::string& GetRpcUrl() const { return m_rpcUrl; }
    const std::string& GetHost() const { return m_host; }
    const std::string& GetSessionId() const { return m_sessionId; }
    const std::string& GetProtocolTag() const { return m_protocolTag; }
    bool UsesHttps() const { return m_useHttps; }
    int32_t GetFailureCount() const { return m_failures; }
    void ClearFailures() { m_failures = 0; }

protected:
    // A transfer whose reply cannot be used counts as failed too.
    void CountFailure() { ++m_failures; }

    // The transfer options every exchange shares: protocols, time-outs and
    // the peer checks.
    void ApplyTransferOptions(void* handle, bool https) const;

private:
    void ReleaseHandle();
    std::string DiagnosticsPath(const std::string& fileName) const;
    void WriteErrorResponse(const char* method, const std::string& body) const;

    void* m_handle = nullptr;
    curl_slist* m_headers = nullptr;
    std::string m_sessionId;
    std::string m_rpcUrl;
    std::string m_clientName;
    std::string m_host;
    std::string m_protocolTag;
    bool m_useHttps = false;
    int32_t m_failures = 0;
    SQuilmTransportSettings m_settings;
    std::unique_ptr<CQuilmUploadWorker> m_uploadWorker;
};
