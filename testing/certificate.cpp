/*
 * Builds a P-256 key and an X.509 certificate signed with that same key, and returns both as PEM
 * text. The steps depend on their order: the public key and names are set before the extensions,
 * and the signature comes last because it covers all of them. OpenSSL objects are held in
 * unique_ptr types, and a failed step that is checked ends the process through Die.
 */
#include "testing/certificate.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace testsupport {

namespace {

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "testsupport: cannot generate certificate: %s\n", what);
  std::abort();
}

// The free function is a template argument, so the pointer stores no deleter of its own. It must
// return void, which is why BioPtr uses BIO_free_all: BIO_free returns an int.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION,
                               Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

// The certificate is passed as both issuer and subject, as it signs itself. X509_add_ext adds a
// copy at the end (-1), so `ext` still frees its own object.
void AddExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  if (!ext || X509_add_ext(cert, ext.get(), -1) != 1) Die("extension");
}

std::string ReadAll(BIO* bio) {
  char* data = nullptr;
  // The data still belongs to the BIO, so it is copied before the BIO is freed.
  long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(size));
}

}  // namespace

SelfSignedCertificate GenerateSelfSignedCertificate() {
  KeyPtr key(EVP_EC_gen("P-256"));
  if (!key) Die("key");
  CertPtr cert(X509_new());
  if (!cert) Die("certificate");
  // The field counts from zero: 2 means version 3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(
      name, "CN", MBSTRING_ASC,
      reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost,DNS:objects.localhost");
  // "hash" is computed from the public key, which must be set by now.
  AddExtension(cert.get(), NID_subject_key_identifier, "hash");
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) Die("sign");

  BioPtr cert_bio(BIO_new(BIO_s_mem()));
  BioPtr key_bio(BIO_new(BIO_s_mem()));
  if (!cert_bio || !key_bio) Die("memory");
  if (PEM_write_bio_X509(cert_bio.get(), cert.get()) != 1) Die("write cert");
  // No cipher is given, so the key is written unencrypted and loads without a passphrase.
  if (PEM_write_bio_PrivateKey(key_bio.get(), key.get(), nullptr, nullptr, 0,
                               nullptr, nullptr) != 1) {
    Die("write key");
  }
  return {ReadAll(cert_bio.get()), ReadAll(key_bio.get())};
}

}  // namespace testsupport
