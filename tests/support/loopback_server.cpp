/*
 * Provides local servers and TLS material for HTTP tests. A function-local static
 * TestCertificates, made on first use, generates a P-256 authority, a server certificate signed by
 * it and a self-signed untrusted one, and writes the authority to a PEM file that TestTransport
 * hands to the transport. LoopbackServer runs an httplib server, either plain or with TLS using
 * one of those certificates, on a background thread at a port it binds. RawServer accepts on a
 * bare socket and answers each connection with one canned reply, or holds connections open
 * unanswered. Both set SIGPIPE to be ignored before serving.
 */
#include "support/loopback_server.h"

#include "platform/http_transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace tavlok::test {
namespace {

// Raw OpenSSL pointers; the ones kept in TestCertificates are freed in its destructor.
struct KeyAndCertificate {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
};

// Turns any failed OpenSSL step into an exception naming `what`, so setup fails loudly instead of
// producing a half-made certificate.
void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

// Builds the extension from its text form with `issuer` as the signer, so that values such as the
// authority key id can be taken from it, appends it last, and frees this copy because X509_add_ext
// stores its own.
void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    Check(extension != nullptr, "extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for `commonName`; self-issued when `issuer` is null, else signed by it.
KeyAndCertificate MakeCertificate(const char* commonName, const KeyAndCertificate* issuer, bool authority,
                                  long serial) {
    KeyAndCertificate made;
    made.key = EVP_EC_gen("P-256");
    Check(made.key != nullptr, "key");
    X509* x = X509_new();
    made.certificate = x;
    // A version value of 2 means X.509 v3, which the extensions below need.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    // The certificate is valid from an hour ago until seven days ahead, so a slightly skewed clock
    // still finds it valid.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 7L * 24 * 3600);
    X509_set_pubkey(x, made.key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // A self-issued certificate names itself as issuer and is signed below with its own key.
    X509* signer = issuer ? issuer->certificate : x;
    X509_set_issuer_name(x, X509_get_subject_name(signer));
    AddExtension(x, signer, NID_subject_key_identifier, "hash");
    if (authority) {
        AddExtension(x, signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(x, signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(x, signer, NID_key_usage, "critical,digitalSignature");
        AddExtension(x, signer, NID_ext_key_usage, "serverAuth");
        AddExtension(x, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        // Only an issued certificate gets an authority key id, and it is copied from the issuer's
        // subject key id.
        if (issuer) AddExtension(x, signer, NID_authority_key_identifier, "keyid:always");
    }
    // X509_sign returns the signature's size, so zero or less means failure.
    Check(X509_sign(x, issuer ? issuer->key : made.key, EVP_sha256()) > 0, "signature");
    return made;
}

struct TestCertificates {
    KeyAndCertificate authority;
    KeyAndCertificate server;     // signed by the authority
    KeyAndCertificate untrusted;  // signs itself
    std::string folder;
    std::string caFile;

    TestCertificates() {
        // The authority must exist before the server certificate, which it signs.
        authority = MakeCertificate("Tavlok Test Authority", nullptr, true, 1);
        server = MakeCertificate("127.0.0.1", &authority, false, 2);
        untrusted = MakeCertificate("127.0.0.1", nullptr, false, 3);
        const char* base = std::getenv("TMPDIR");
        // mkdtemp rewrites the six Xs in place, so `pattern` becomes the new folder's name.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/tavlok-ca-XXXXXX";
        Check(::mkdtemp(pattern.data()) != nullptr, "folder");
        folder = pattern;
        caFile = folder + "/test-ca.pem";
        FILE* out = std::fopen(caFile.c_str(), "w");
        Check(out != nullptr, "CA file");
        PEM_write_X509(out, authority.certificate);
        std::fclose(out);
    }
    ~TestCertificates() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        for (KeyAndCertificate* pair : {&authority, &server, &untrusted}) {
            X509_free(pair->certificate);
            EVP_PKEY_free(pair->key);
        }
    }
};

// A server must outlive a client that hangs up while it writes.
void IgnoreBrokenPipes() {
    // call_once makes the signal change happen once, however many servers are made and on
    // whichever threads.
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

TestCertificates& Certificates() {
    // Made on the first call and kept until the program exits, so every test in the process shares
    // one authority and one CA file.
    static TestCertificates certificates;
    return certificates;
}

}  // namespace

const std::string& TestCaFile() { return Certificates().caFile; }

// Points the transport's CA file at the test authority, so it can verify TrustedTls servers; the
// destructor passes nullopt in place of these limits.
TestTransport::TestTransport(http::TransportLimits limits) {
    limits.caFile = TestCaFile();
    http::SetTransportLimitsForTesting(limits);
}

TestTransport::~TestTransport() { http::SetTransportLimitsForTesting(std::nullopt); }

LoopbackServer::LoopbackServer(Security security) : secure_(security != Security::Plain) {
    IgnoreBrokenPipes();
    if (security == Security::Plain) {
        server_ = std::make_unique<httplib::Server>();
    } else {
        const KeyAndCertificate& pair =
            security == Security::TrustedTls ? Certificates().server : Certificates().untrusted;
        // The untrusted certificate signs itself, so it does not chain to the authority in
        // TestCaFile.
        server_ = std::make_unique<httplib::SSLServer>(pair.certificate, pair.key);
    }
}

LoopbackServer::~LoopbackServer() {
    // The server waits out a client's idle kept connection before it stops; the test's own thread may hold one.
    http::CloseThreadConnections();
    // Only a started server has a thread; stop must come first, or the join would wait on a listen
    // that never returns.
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

void LoopbackServer::Start() {
    // As real servers do: without it, a header and a body written apart wait on the peer's delayed ACK.
    server_->set_tcp_nodelay(true);
    // Lets the system pick a free loopback port; a result of zero or less means binding failed.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("loopback server: cannot bind");
    // Start returns only once the server is running, so a request made right after it finds a
    // listener.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string LoopbackServer::Url(std::string_view path) const {
    return std::string(secure_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LoopbackServer::ServeCutOffBody(const std::string& path, size_t declaredBytes, size_t sentBytes) {
    // The response declares declaredBytes but supplies only sentBytes. With 1000 declared and 400
    // sent, the first call writes 400 'x' bytes, and the next call, at offset 400, returns false,
    // so the client gets 400 of the 1000 bytes.
    server_->Get(path, [declaredBytes, sentBytes](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(declaredBytes, "application/octet-stream",
                                      [sentBytes](size_t offset, size_t, httplib::DataSink& sink) {
                                          if (offset >= sentBytes) return false;  // drops the connection
                                          const std::string part(sentBytes - offset, 'x');
                                          return sink.write(part.data(), part.size());
                                      });
    });
}

void LoopbackServer::ServeBytes(const std::string& path, size_t totalBytes) {
    server_->Get(path, [totalBytes](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(totalBytes, "application/octet-stream",
                                      [](size_t, size_t length, httplib::DataSink& sink) {
                                          // One shared buffer of 1 MiB; each call writes at most
                                          // that much and never more than the `length` asked for.
                                          static const std::string chunk(1 << 20, 'b');
                                          return sink.write(chunk.data(), std::min(length, chunk.size()));
                                      });
    });
}

// ("HTTP/1.1 200 OK", "hi", "") gives "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection:
// close\r\n\r\nhi"; each of the extra headers must end in "\r\n".
std::string CannedReply(std::string_view statusLine, std::string_view body, std::string_view extraHeaders) {
    return std::string(statusLine) + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + std::string(extraHeaders) + "\r\n" + std::string(body);
}

RawServer::RawServer(std::optional<std::string> reply) : reply_(std::move(reply)) {
    IgnoreBrokenPipes();
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname reads the chosen port back into `address`.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 16) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(wakeFds_, O_CLOEXEC) != 0)
        throw std::runtime_error("raw server: cannot listen");
    port_ = ntohs(address.sin_port);
    // The thread starts only after every descriptor it polls exists.
    thread_ = std::thread([this] { Serve(); });
}

RawServer::~RawServer() {
    const char stop = 's';
    (void)!::write(wakeFds_[1], &stop, 1);
    thread_.join();
    // Held connections stay open until now, so their clients wait for as long as the server lives.
    for (int fd : heldFds_) ::close(fd);
    ::close(listenFd_);
    ::close(wakeFds_[0]);
    ::close(wakeFds_[1]);
}

std::string RawServer::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> RawServer::Requests() const {
    // Serve's thread appends under the same mutex, so the copy is taken under the lock.
    std::lock_guard lock(mutex_);
    return requests_;
}

void RawServer::Serve() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        // A failed poll, for example one interrupted by a signal, is simply retried.
        if (::poll(fds, 2, -1) < 0) continue;
        // The wake pipe is checked before the listener, so a stop wins even while connections are
        // waiting.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // With no reply set, the accepted socket is kept open and never read.
        if (!reply_) {
            heldFds_.push_back(fd);
            continue;
        }
        // One request per connection: it is answered, then closed.
        Answer(fd);
        ::close(fd);
    }
}

// Reads one request (head, then as many body bytes as its Content-Length names), records it and answers.
void RawServer::Answer(int fd) {
    std::string request;
    // Stays npos until the whole head has arrived, which keeps the loop reading.
    size_t wanted = std::string::npos;
    char buffer[16384];
    while (wanted == std::string::npos || request.size() < wanted) {
        pollfd pfd{fd, POLLIN, 0};
        // Five seconds without data, the peer's end, or a read error stops reading, and the
        // request is recorded as far as it got.
        if (::poll(&pfd, 1, 5000) <= 0) break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
        const size_t headEnd = request.find("\r\n\r\n");
        if (wanted == std::string::npos && headEnd != std::string::npos) {
            size_t bodyLength = 0;
            std::string head = request.substr(0, headEnd);
            for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const size_t field = head.find("\r\ncontent-length:");
            // 17 is the length of "\r\ncontent-length:", and strtoul skips the spaces after it.
            // Lowercasing the head first matches the header in any case. For a head ending at 40
            // with a length of 5, `wanted` is 40 + 4 + 5 = 49.
            if (field != std::string::npos) bodyLength = std::strtoul(head.c_str() + field + 17, nullptr, 10);
            wanted = headEnd + 4 + bodyLength;
        }
    }
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    size_t sent = 0;
    while (sent < reply_->size()) {
        // MSG_NOSIGNAL keeps a client that has hung up from raising SIGPIPE here, and a short or
        // failed send ends the reply.
        const ssize_t n = ::send(fd, reply_->data() + sent, reply_->size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
}

// ({"GET / HTTP/1.1", "Host: x"}, "") gives "GET / HTTP/1.1\r\nHost: x\r\n\r\n".
std::string Wire(std::vector<std::string> lines, std::string_view body) {
    std::string out;
    for (const std::string& line : lines) out += line + "\r\n";
    return out + "\r\n" + std::string(body);
}

}  // namespace tavlok::test
