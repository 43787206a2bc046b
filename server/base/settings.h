// Build settings, fixed when the program is built (CMake cache variables). The cloud base URL
// and the release location may be overridden at run time by CORVANE_CLOUD and
// CORVANE_RELEASES, so that tests and self-hosters can point them elsewhere.
#pragma once

#include <string>

namespace corvane::settings {

// Scheme and host of the cloud service, no trailing slash ("https://corvane.app").
std::string cloudBase();
// The cloud host's domain name: the host part of cloudBase(), or the built-in default when
// that has none. Credentials are offered to this host and its subdomains only.
std::string cloudHost();
// Domain of the e-mail addresses that commits made on behalf of accounts carry.
std::string commitDomain();
// Where signed releases are downloaded from.
std::string releaseLocation();
// Base64 of the Ed25519 public key that signs releases. No run-time override.
std::string releaseKey();
// Cloud repository model only; empty on a machine.
std::string dataRoot();
std::string domainLinks();
std::string auditLog();

// The host part of a URL such as "https://a.b:8080/x" ("a.b"); "" when there is none.
std::string hostOfURL(const std::string& url);

}  // namespace corvane::settings
