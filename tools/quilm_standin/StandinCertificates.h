#pragma once
#include <string>

namespace NQuilmStandin
{
// Writes a certificate authority (ca.pem, marked as one) and a server
// certificate it signed for 127.0.0.1 and localhost (server.pem with its
// key server.key) into `folder`. Each call makes a new authority, so two
// folders never trust each other's servers.
bool WriteCertificates(const std::string& folder, std::string& error);
} // namespace NQuilmStandin
