// The transport checks the service's certificate: a self-signed one is refused.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <thread>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "report/post_http.h"
#include "support/socket.h"

namespace {

// This and the three deleters below let unique_ptr call the matching OpenSSL free function, so a
// constructor that throws halfway still releases what it has made.
struct SslCtxDeleter {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslDeleter {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Deleter {
    void operator()(X509* cert) const { X509_free(cert); }
};

// A TLS server for one handshake with a freshly made self-signed certificate.
class SelfSignedServer {
  public:
    SelfSignedServer() {
        key.reset(EVP_RSA_gen(2048));
        cert.reset(X509_new());
        ctx.reset(SSL_CTX_new(TLS_server_method()));
        if (!key || !cert || !ctx) {
            throw std::runtime_error("openssl");
        }
        ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
        // Valid from now for 3600 seconds, so the dates give the client no reason to refuse the
        // certificate.
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
        X509_set_pubkey(cert.get(), key.get());
        X509_NAME* name = X509_get_subject_name(cert.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        // Using the subject as issuer, together with signing by the certificate's own key, is what
        // makes it self-signed.
        X509_set_issuer_name(cert.get(), name);
        // The signature covers the fields set above, so signing has to be the last change to the
        // certificate.
        X509_sign(cert.get(), key.get(), EVP_sha256());
        SSL_CTX_use_certificate(ctx.get(), cert.get());
        SSL_CTX_use_PrivateKey(ctx.get(), key.get());

        listener = test::Socket::Listen(port, 4);
        if (!listener.Valid()) {
            throw std::runtime_error("cannot listen");
        }
        // Serves a single connection and then ends. Accept gives an invalid socket when it is
        // stopped before a client came.
        worker = std::thread([this] {
            const test::Socket connection = listener.Accept(stopping);
            if (!connection.Valid()) {
                return;
            }
            const int fd = static_cast<int>(connection.Native());
            timeval limit{10, 0};
            // Reads give up after ten seconds, so a client that connects and stays silent cannot
            // block the join in the destructor for good.
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            // Declared after the connection and therefore freed before it, while the descriptor is
            // still open.
            std::unique_ptr<SSL, SslDeleter> ssl(SSL_new(ctx.get()));
            SSL_set_fd(ssl.get(), fd);
            SSL_accept(ssl.get());  // the client gives up on the certificate
        });
    }
    ~SelfSignedServer() {
        stopping = true;  // ends an accept that never came
        // The thread uses the listener and the TLS context, so it must have ended before these
        // members are destroyed.
        worker.join();
    }
    int port = 0;

  private:
    std::unique_ptr<EVP_PKEY, PkeyDeleter> key;
    std::unique_ptr<X509, X509Deleter> cert;
    std::unique_ptr<SSL_CTX, SslCtxDeleter> ctx;
    test::Socket listener;
    std::atomic<bool> stopping{false};
    std::thread worker;
};

TEST(PostHttpTls, SelfSignedCertificateIsRefused) {
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    SelfSignedServer server;
    PostHTTP post;
    std::string reply = "untouched";
    EXPECT_FALSE(
        post.Post("https://127.0.0.1:" + std::to_string(server.port) + "/getseedkey", "{}", reply));
    EXPECT_EQ(reply, "untouched");
    // The exact code matters: a handshake that broke for some other reason would also refuse the
    // post, but with a different number.
    EXPECT_EQ(post.LastError(),
              "FAILED WinHttpSendRequest[" + std::to_string(CURLE_PEER_FAILED_VERIFICATION) + "]");
}

}  // namespace
