// Internal: owning pointers of OpenSSL objects.
#pragma once

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace nfcpassport::openssl {

// Lets unique_ptr free an OpenSSL object with that type's own free function. The function is a
// template argument, so the deleter carries no state. Each alias below pairs one type with its
// matching free function.
template <class T, void (*Free)(T*)>
struct Deleter {
  // unique_ptr calls this only for a non-null pointer.
  void operator()(T* pointer) const { Free(pointer); }
};

using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Cms = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Object = std::unique_ptr<ASN1_OBJECT, Deleter<ASN1_OBJECT, ASN1_OBJECT_free>>;
using Store = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;

}  // namespace nfcpassport::openssl
