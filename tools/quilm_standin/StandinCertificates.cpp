#include "StandinCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace NQuilmStandin
{
namespace
{
struct SKeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct SCertFree
{
    void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, SKeyFree>;
using CertPtr = std::unique_ptr<X509, SCertFree>;

bool AddExtension(X509* cert, X509* issuer, int id, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, id, value);
    if (!extension)
        return false;
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// A certificate for `key` named `commonName`, signed by the issuer (itself
// when none), valid from now for ten years.
CertPtr MakeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial,
                        bool authority)
{
    CertPtr cert(X509_new());
    if (!cert)
        return nullptr;
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    const bool extended =
        authority ? AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
                        AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign")
                  : AddExtension(cert.get(), signer, NID_basic_constraints, "CA:FALSE") &&
                        AddExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    if (!extended || X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) == 0)
        return nullptr;
    return cert;
}

bool WritePem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key)
{
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    if (!file)
        return false;
    const bool written = cert ? PEM_write_X509(file, cert) == 1
                              : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    return std::fclose(file) == 0 && written;
}
} // namespace

bool WriteCertificates(const std::string& folder, std::string& error)
{
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    // The EVP_EC_gen macro casts its literal's const away; hand the keygen a
    // writable name instead.
    char curve[] = "P-256";
    KeyPtr caKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve));
    KeyPtr serverKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve));
    if (!caKey || !serverKey)
    {
        error = "cannot make keys";
        return false;
    }
    CertPtr ca = MakeCertificate(caKey.get(), "Quilm stand-in authority", nullptr, nullptr, 1, true);
    CertPtr server =
        ca ? MakeCertificate(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), 2, false) : nullptr;
    if (!server)
    {
        error = "cannot make certificates";
        return false;
    }
    const std::filesystem::path base(folder);
    if (!WritePem(base / "ca.pem", ca.get(), nullptr) ||
        !WritePem(base / "server.pem", server.get(), nullptr) ||
        !WritePem(base / "server.key", nullptr, serverKey.get()))
    {
        error = "cannot write the certificates into " + folder;
        return false;
    }
    return true;
}
} // namespace NQuilmStandin
