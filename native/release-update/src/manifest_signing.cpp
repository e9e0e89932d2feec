/*
 * Makes Ed25519 key pairs and signs manifests, producing the Base64 text that signature
 * verification decodes. The private key passes between the two steps as unencrypted PEM:
 * generation writes it and signing reads it back. Both return the public key derived from the
 * private key in use, so a caller can tell which key a signature belongs to.
 */
#include "release_update/manifest_signing.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <array>

#include "openssl_handles.hpp"
#include "standards/base64.hpp"

namespace quillon::release {
namespace {

using ossl::Pkey;

Result<PublicKey> raw_public_key(EVP_PKEY* pkey) {
  PublicKey key;
  // Goes in as the buffer's capacity and comes back as the number of bytes written, hence the
  // second comparison after the call.
  std::size_t length = key.bytes.size();
  if (EVP_PKEY_get_raw_public_key(pkey, key.bytes.data(), &length) != 1 || length != key.bytes.size()) {
    return fail("the public key could not be taken from the private key");
  }
  return key;
}

// Never asks for a passphrase: OpenSSL's default would prompt on the
// terminal, and the tool must also run unattended. An encrypted key is
// therefore refused like an unreadable one.
int no_passphrase(char*, int, int, void*) { return -1; }

Result<Pkey> read_private_key(std::string_view pem) {
  // The BIO reads the caller's memory in place without copying it, so pem must stay alive until
  // the key has been parsed.
  const ossl::Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return fail("out of memory");
  Pkey pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, &no_passphrase, nullptr));
  if (!pkey) return fail("it holds no unencrypted PEM private key");
  // PEM can hold other key types, such as RSA, which would parse well but not fit the digestless
  // signing and fixed signature size used later.
  if (EVP_PKEY_get_id(pkey.get()) != EVP_PKEY_ED25519) return fail("it is not an Ed25519 private key");
  return pkey;
}

}  // namespace

Result<SigningKeyPair> generate_signing_key() {
  const Pkey pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!pkey) return fail("OpenSSL could not make an Ed25519 key");
  // Secure memory is wiped when it is freed.
  const ossl::Bio bio(BIO_new(BIO_s_secmem()));
  // The null cipher leaves the PEM unencrypted, the only form read_private_key accepts.
  if (!bio || PEM_write_bio_PKCS8PrivateKey(bio.get(), pkey.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return fail("the private key could not be written as PEM");
  }
  char* data = nullptr;
  // Yields a pointer into the BIO's own buffer, not a copy and not null-terminated, so the string
  // below is built with the length while bio is still alive.
  const long length = BIO_get_mem_data(bio.get(), &data);
  if (length <= 0 || data == nullptr) return fail("the private key could not be written as PEM");
  const PublicKey public_key = QUILLON_TRY(raw_public_key(pkey.get()));
  return SigningKeyPair{.private_pem = std::string(data, static_cast<std::size_t>(length)), .public_key = public_key};
}

std::string public_key_base64(const PublicKey& key) { return base64::encode(key.bytes); }

Result<ManifestSignature> sign_manifest(std::string_view manifest, std::string_view private_pem) {
  const Pkey pkey = QUILLON_TRY(read_private_key(private_pem));
  const ossl::MdCtx ctx(EVP_MD_CTX_new());
  std::array<std::uint8_t, signature_bytes> signature{};
  std::size_t length = signature.size();
  // The order matters: each step runs only if the one before succeeded, so a null context never
  // reaches OpenSSL. The null digest matches the verifying side.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &length, reinterpret_cast<const unsigned char*>(manifest.data()),
                     manifest.size()) != 1 ||
      length != signature.size()) {
    return fail("OpenSSL could not sign the manifest");
  }
  const PublicKey public_key = QUILLON_TRY(raw_public_key(pkey.get()));
  return ManifestSignature{.file_text = base64::encode(signature) + "\n", .public_key = public_key};
}

}  // namespace quillon::release
