/*
 * Accepts loopback connections one after another on a background thread, stores the request head
 * under a mutex for last_head(), then lets the handler answer on the raw socket. The port is known
 * before the constructor returns, so port() can be used at once. The destructor joins the thread,
 * so a handler still running delays it.
 */
#include "tests/support/loopback_http_windows.h"

#include <ws2tcpip.h>

namespace wendo::test {

LoopbackHttp::LoopbackHttp(Handler handler) : handler_(std::move(handler)) {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listener_, 8);
    int len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
}

LoopbackHttp::~LoopbackHttp() {
    stopping_ = true;
    // Closing the listener makes a blocked accept() fail; stopping_ is already true by then, so
    // run() leaves its loop and the join can end.
    closesocket(listener_);
    thread_.join();
    WSACleanup();
}

std::string LoopbackHttp::last_head() {
    std::lock_guard lock(head_mutex_);
    return last_head_;
}

void LoopbackHttp::send_all(SOCKET s, std::string_view bytes) {
    while (!bytes.empty()) {
        // The cap keeps the length within an int: 2.5 MiB takes at least three calls.
        const int n = send(s, bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), 1 << 20)), 0);
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

void LoopbackHttp::wait_for_close(SOCKET s, DWORD limit_ms) {
    DWORD timeout_ms = limit_ms;
    // The limit applies to each recv(), so arriving bytes start it anew.
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout_ms), sizeof timeout_ms);
    char buf[512];
    while (recv(s, buf, sizeof buf, 0) > 0) {
    }
}

void LoopbackHttp::run() {
    while (!stopping_) {
        SOCKET client = accept(listener_, nullptr, nullptr);
        if (client == INVALID_SOCKET) continue;
        std::string head;
        char buf[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const int n = recv(client, buf, sizeof buf, 0);
            if (n <= 0) break;
            head.append(buf, static_cast<size_t>(n));
        }
        {
            // Stored before the handler runs, so a client that has its answer finds its own head
            // in last_head().
            std::lock_guard lock(head_mutex_);
            last_head_ = head;
        }
        handler_(client, head);
        shutdown(client, SD_SEND);
        closesocket(client);
    }
}

}  // namespace wendo::test
