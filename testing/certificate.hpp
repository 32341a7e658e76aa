// A self-signed TLS certificate made at run time, so tests never ship keys.
#pragma once

#include <string>

namespace testsupport {

struct SelfSignedCertificate {
  std::string cert_pem;
  std::string key_pem;
};

// An EC P-256 certificate for 127.0.0.1, localhost and objects.localhost (a
// second loopback host name for redirect tests), valid from an hour ago
// for a day. A test cannot go on without one, so failure aborts the process.
SelfSignedCertificate GenerateSelfSignedCertificate();

}  // namespace testsupport
