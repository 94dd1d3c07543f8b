/*
 * Makes a fresh certificate authority and a server certificate signed by it, and writes them out
 * as PEM files. make_run_authority() does the same steps for each of the two: generate a key,
 * build a certificate around it, name the issuer, add extensions and sign. The authority's key
 * stays in memory and is freed on return, so only the site's key reaches the disk. Smart pointers
 * own the OpenSSL objects, which lets each step return early with an error text.
 */
#include "tls.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace tessaryn::stand_in {

namespace {

// Carries the OpenSSL free function in the type, so a pointer using it needs no stored deleter.
// unique_ptr does not call it for null.
template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* pointer) const {
        Free(pointer);
    }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertificatePtr = std::unique_ptr<X509, Deleter<X509_free>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;
using FilePtr = std::unique_ptr<BIO, Deleter<BIO_free_all>>;

// 2,592,000 seconds, counted from the present and not from the earlier start of validity.
constexpr long validity_seconds = 30L * 24 * 60 * 60;

std::string openssl_error(std::string_view what) {
    char text[256] = "";
    // Takes the oldest error off the thread's OpenSSL queue; later ones stay queued. Longer text
    // is cut to fit the buffer.
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return std::string(what) + ": " + text;
}

std::expected<KeyPtr, std::string> make_key() {
    KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) {
        return std::unexpected(openssl_error("EC key generation failed"));
    }
    return key;
}

// Builds an extension from OpenSSL's configuration syntax. The context supplies the certificates
// that some values are computed from: "hash" uses the subject's public key and "keyid" the
// issuer's key identifier, so both must be in place before the call. X509_add_ext() stores a copy,
// which is why `extension` still frees its own; -1 appends.
bool add_extension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

// A certificate with a random serial, valid from an hour ago for a month.
std::expected<CertificatePtr, std::string> make_certificate(EVP_PKEY* key,
                                                            const std::string& common_name) {
    CertificatePtr certificate(X509_new());
    unsigned char serial[16];
    if (!certificate || RAND_bytes(serial, sizeof serial) != 1) {
        return std::unexpected(openssl_error("certificate set-up failed"));
    }
    // Clears the top bit of the most significant byte (0xff becomes 0x7f), so the number fits in
    // 16 bytes as a signed integer.
    serial[0] &= 0x7f;  // a positive serial number
    std::unique_ptr<BIGNUM, Deleter<BN_free>> number(BN_bin2bn(serial, sizeof serial, nullptr));
    X509_set_version(certificate.get(), X509_VERSION_3);
    BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate.get()));
    // Starting an hour back lets a client whose clock is somewhat slow accept the certificate.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), validity_seconds);
    X509_set_pubkey(certificate.get(), key);
    // Points into the certificate, so the entries added below change it directly and the name must
    // not be freed here.
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Tessaryn stand-in"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                               0);
    // Still lacks issuer, extensions and signature. The caller adds them, with the signature last
    // because it covers the rest.
    return certificate;
}

// `write_one` gets the open file and must return 1 on success, as the PEM writers do. An existing
// file is overwritten; the directory must already exist.
std::expected<void, std::string> write_pem(const std::filesystem::path& path, auto write_one) {
    FilePtr file(BIO_new_file(path.c_str(), "w"));
    if (!file || write_one(file.get()) != 1) {
        return std::unexpected(openssl_error("cannot write " + path.string()));
    }
    return {};
}

std::string subject_alternative_names(const std::vector<std::string>& host_names) {
    std::string names = "IP:127.0.0.1";
    for (const std::string& host : host_names) {
        names += ",DNS:" + host;
    }
    return names;
}

}  // namespace

std::expected<TlsFiles, std::string> make_run_authority(
    const std::filesystem::path& directory, const std::vector<std::string>& host_names) {
    auto authority_key = make_key();
    if (!authority_key) {
        return std::unexpected(authority_key.error());
    }
    auto authority = make_certificate(authority_key->get(), "Tessaryn stand-in authority");
    if (!authority) {
        return std::unexpected(authority.error());
    }
    X509* ca = authority->get();
    // Issuer and subject are the same, which makes this a self-signed root.
    X509_set_issuer_name(ca, X509_get_subject_name(ca));
    // Stops at the first step that fails. X509_sign() returns the signature's size, hence the test
    // for more than 0 and not for 1.
    const bool authority_ready =
        add_extension(ca, ca, NID_basic_constraints, "critical,CA:TRUE") &&
        add_extension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign") &&
        add_extension(ca, ca, NID_subject_key_identifier, "hash") &&
        X509_sign(ca, authority_key->get(), EVP_sha256()) > 0;
    if (!authority_ready) {
        return std::unexpected(openssl_error("cannot sign the run's authority"));
    }

    auto site_key = make_key();
    if (!site_key) {
        return std::unexpected(site_key.error());
    }
    // Only the first host becomes the common name; the full list goes into the subject alternative
    // names, which is where clients look.
    const std::string common_name = host_names.empty() ? "localhost" : host_names.front();
    auto site = make_certificate(site_key->get(), common_name);
    if (!site) {
        return std::unexpected(site.error());
    }
    X509* leaf = site->get();
    // Must equal the authority's subject, since clients use this name to link the two
    // certificates.
    X509_set_issuer_name(leaf, X509_get_subject_name(ca));
    // Signed with the authority's key, not the site's own, so that a client trusting the authority
    // accepts the site. "keyid:always" fails unless the issuer has a key identifier, which the
    // authority was given above.
    const bool site_ready =
        add_extension(leaf, ca, NID_basic_constraints, "critical,CA:FALSE") &&
        add_extension(leaf, ca, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
        add_extension(leaf, ca, NID_ext_key_usage, "serverAuth") &&
        add_extension(leaf, ca, NID_subject_key_identifier, "hash") &&
        add_extension(leaf, ca, NID_authority_key_identifier, "keyid:always") &&
        add_extension(leaf, ca, NID_subject_alt_name, subject_alternative_names(host_names)) &&
        X509_sign(leaf, authority_key->get(), EVP_sha256()) > 0;
    if (!site_ready) {
        return std::unexpected(openssl_error("cannot sign the site's certificate"));
    }

    // Set by position, so the order must follow the fields of TlsFiles. Writing starts only once
    // both certificates are signed, so a signing failure leaves no files behind.
    TlsFiles files{directory / "authority.pem", directory / "site.pem", directory / "site-key.pem"};
    if (auto written = write_pem(files.authority_certificate,
                                 [ca](BIO* out) { return PEM_write_bio_X509(out, ca); });
        !written) {
        return std::unexpected(written.error());
    }
    if (auto written = write_pem(files.site_certificate,
                                 [leaf](BIO* out) { return PEM_write_bio_X509(out, leaf); });
        !written) {
        return std::unexpected(written.error());
    }
    EVP_PKEY* key = site_key->get();
    if (auto written = write_pem(files.site_key,
                                 [key](BIO* out) {
                                     // With no cipher given the key is written unencrypted, so
                                     // Site::listen() can load it from its path without a
                                     // passphrase.
                                     return PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0,
                                                                     nullptr, nullptr);
                                 });
        !written) {
        return std::unexpected(written.error());
    }
    return files;
}

}  // namespace tessaryn::stand_in
