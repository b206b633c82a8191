#pragma once
// A small HTTP(S) server on 127.0.0.1 for the calendar tests. It serves one
// connection at a time on its own thread; a handler per test decides what the
// server writes, so tests can stall, drop or mangle answers at will.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace wendo::test {

// Certificate files made with the openssl command for one test run.
struct TestCertificates {
    std::string dir;
    std::string ca_file;      // the authority the client is told to trust
    std::string cert_file;    // the server's chain, for 127.0.0.1 and localhost
    std::string key_file;
    bool ok = false;
};
TestCertificates make_test_certificates();

class LoopbackServer;

struct Connection {
    LoopbackServer* server = nullptr;
    int fd = -1;
    void* ssl = nullptr;
    std::string request;  // the request head as received
    std::string peer;     // the client's address, "127.0.0.1"
    bool send(std::string_view bytes);
    // The request target of the head: "/a/b.ics?x=1".
    std::string target() const;
    // Waits up to `ms` or until the server stops, whichever comes first.
    void hold(int ms);
};

using Handler = std::function<void(Connection&)>;

class LoopbackServer {
public:
    explicit LoopbackServer(Handler handler, const TestCertificates* tls = nullptr);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    uint16_t port() const { return port_; }
    std::string base() const;  // "http://127.0.0.1:PORT" or https
    std::vector<std::string> requests();
    std::vector<std::string> peers();  // the client address of each request, in order
    void set_handler(Handler handler);

private:
    friend struct Connection;
    void run();
    void serve(int fd, const std::string& peer);

    Handler handler_;
    void* ssl_ctx_ = nullptr;
    int listen_fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::string> requests_;
    std::vector<std::string> peers_;
    std::thread thread_;
};

// A plain HTTP/1.1 answer with Content-Length and Connection: close.
std::string http_answer(int status, std::string_view body, std::string_view extra_headers = {});

// A redirect to `location` (sent as it stands), with a short note as its body.
std::string http_redirect(int status, std::string_view location);

// Answers by request target (path and query): a target not in the map gets 404.
Handler serve_targets(std::function<std::string(const std::string& target)> answer_for);

// gzip ("gzip") or zlib ("deflate") compression of `data`.
std::string compress(std::string_view data, bool gzip);

}  // namespace wendo::test
