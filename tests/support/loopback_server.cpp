/*
 * Runs a scripted HTTP or HTTPS server on one background thread, which polls for a client, reads
 * the request head, records it and passes the connection to the current handler. The test's thread
 * and the server's thread share the handler, the recorded requests and the peers under mutex_, and
 * the same mutex pairs with wake_ to end a hold() early at shutdown. The free functions build the
 * bytes that handlers send: whole answers, redirects and compressed bodies.
 */
#include "tests/support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace wendo::test {

// The paths are filled in before openssl runs, so they say nothing about success: ok turns true
// only when the whole chain of commands exits with 0. The folder is left in place for the caller.
TestCertificates make_test_certificates() {
    TestCertificates c;
    char tmpl[] = "/tmp/wendo-certs-XXXXXX";
    if (!mkdtemp(tmpl)) return c;
    c.dir = tmpl;
    c.ca_file = c.dir + "/ca.pem";
    c.cert_file = c.dir + "/server.pem";
    c.key_file = c.dir + "/server.key";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before openssl reads it.
    std::ofstream(c.dir + "/ext.cnf") << "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n";
    const std::string d = c.dir;
    // -nodes leaves the keys unencrypted, so nothing asks for a passphrase.
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::string cmd =
        "(cd '" + d + "' && openssl req -x509" + ec + " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Wendo Test CA'" +
        " && openssl req" + ec + " -keyout server.key -out server.csr -subj '/CN=127.0.0.1'" +
        " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2" +
        " -extfile ext.cnf)";
    c.ok = std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
    return c;
}

bool Connection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        long n = ssl ? SSL_write(static_cast<SSL*>(ssl), bytes.data(), static_cast<int>(bytes.size()))
                     : ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Takes what lies between the first two spaces. In "GET /a/b.ics?x=1 HTTP/1.1" they are at 3 and
// 16, which gives 16 - 3 - 1 = 12 characters. Without a first space the result is empty; without a
// second it is the rest of the request.
std::string Connection::target() const {
    const size_t start = request.find(' ');
    if (start == std::string::npos) return {};
    const size_t end = request.find(' ', start + 1);
    return request.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

void Connection::hold(int ms) {
    std::unique_lock lock(server->mutex_);
    // The wait releases mutex_, so the test can still read requests() and the destructor can set
    // stop_. The predicate covers spurious wakeups and a stop that came before the wait.
    server->wake_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return server->stop_.load(); });
}

LoopbackServer::LoopbackServer(Handler handler, const TestCertificates* tls) : handler_(std::move(handler)) {
    if (tls) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(ctx, tls->cert_file.c_str());
        SSL_CTX_use_PrivateKey_file(ctx, tls->key_file.c_str(), SSL_FILETYPE_PEM);
        ssl_ctx_ = ctx;
    }
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname() reads back below.
    addr.sin_port = 0;
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listen_fd_, 16);
    socklen_t len = sizeof addr;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, because run() uses the listener and the TLS context set up above.
    thread_ = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer() {
    {
        // Setting stop_ under the lock keeps hold() from missing the notification between testing
        // its predicate and going to sleep.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // The thread must end before the listener and the TLS context it uses are released.
    thread_.join();
    close(listen_fd_);
    if (ssl_ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
}

std::string LoopbackServer::base() const {
    return std::string(ssl_ctx_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> LoopbackServer::requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> LoopbackServer::peers() {
    std::lock_guard lock(mutex_);
    return peers_;
}

void LoopbackServer::set_handler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void LoopbackServer::run() {
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        // The 50 ms timeout lets the loop notice stop_ when no client comes.
        if (poll(&p, 1, 50) <= 0) continue;
        sockaddr_in from{};
        socklen_t from_len = sizeof from;
        int fd = accept(listen_fd_, reinterpret_cast<sockaddr*>(&from), &from_len);
        if (fd < 0) continue;
        char peer[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &from.sin_addr, peer, sizeof peer);
        serve(fd, peer);
        close(fd);
    }
}

void LoopbackServer::serve(int fd, const std::string& peer) {
    Connection c;
    c.server = this;
    c.fd = fd;
    c.peer = peer;
    timeval tv{5, 0};  // a client that never writes must not wedge the server
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    SSL* ssl = nullptr;
    if (ssl_ctx_) {
        ssl = SSL_new(static_cast<SSL_CTX*>(ssl_ctx_));
        SSL_set_fd(ssl, fd);
        // A connection whose handshake fails is not recorded and never reaches the handler.
        if (SSL_accept(ssl) <= 0) {
            SSL_free(ssl);
            return;
        }
        c.ssl = ssl;
    }
    char buf[4096];
    // The size is tested before each read, so a head without an end stops at 65535 + 4096 bytes at
    // most. A head cut short is still recorded and handled.
    while (c.request.find("\r\n\r\n") == std::string::npos && c.request.size() < 65536) {
        long n = ssl ? SSL_read(ssl, buf, sizeof buf) : recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        c.request.append(buf, static_cast<size_t>(n));
    }
    Handler h;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(c.request);
        peers_.push_back(c.peer);
        // The handler is copied so that it runs without the lock: hold() takes mutex_ itself and
        // would deadlock otherwise.
        h = handler_;
    }
    if (h) h(c);
    if (ssl) {
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
}

// Each line in extra_headers must bring its own CRLF, since only the blank line that ends the head
// is added after them.
std::string http_answer(int status, std::string_view body, std::string_view extra_headers) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nConnection: close\r\n";
    out += extra_headers;
    out += "\r\n";
    out += body;
    return out;
}

std::string http_redirect(int status, std::string_view location) {
    return http_answer(status, "Moved.", "Location: " + std::string(location) + "\r\n");
}

Handler serve_targets(std::function<std::string(const std::string& target)> answer_for) {
    return [answer_for = std::move(answer_for)](Connection& c) {
        std::string answer = answer_for(c.target());
        // An empty string stands for an unknown target, so an empty body needs a full
        // http_answer().
        c.send(answer.empty() ? http_answer(404, "not here") : answer);
    };
}

std::string compress(std::string_view data, bool gzip) {
    z_stream z{};
    // Window bits of 15 give the zlib wrapper; adding 16, hence 31, asks for gzip instead.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, gzip ? 31 : 15, 9, Z_DEFAULT_STRATEGY);
    // deflateBound() covers the worst case, so one deflate() call with Z_FINISH completes the
    // stream, and the string is then cut to the bytes written.
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace wendo::test
