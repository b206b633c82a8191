#pragma once
// A plain-HTTP server on 127.0.0.1 for the WinHTTP tests: each connection's
// request head is recorded and handed with the socket to the test's handler,
// which writes whatever answer the case needs.

#include <winsock2.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace wendo::test {

class LoopbackHttp {
public:
    using Handler = std::function<void(SOCKET client, const std::string& head)>;
    explicit LoopbackHttp(Handler handler);
    ~LoopbackHttp();

    uint16_t port() const { return port_; }
    std::string last_head();

    // Helpers for handlers.
    static void send_all(SOCKET s, std::string_view bytes);
    // Waits until the client closes or `limit_ms` pass (a stalled answer).
    static void wait_for_close(SOCKET s, DWORD limit_ms = 30000);

private:
    void run();

    Handler handler_;
    SOCKET listener_ = INVALID_SOCKET;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex head_mutex_;
    std::string last_head_;
    std::thread thread_;
};

}  // namespace wendo::test
