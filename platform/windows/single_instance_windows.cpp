// Single instance on Windows: a named mutex in the session's namespace
// ("Local\app.wendo.desktop") marks the running instance; it listens on a
// named pipe whose name carries the session id and the user's SID, so other
// sessions and users have pipes of their own. A later start finds the mutex
// taken, connects to the pipe, sends its arguments (a 32-bit length, then
// UTF-8, each argument ending in a NUL, at most 64 KiB; the running instance
// does not use them), waits for "ok" and ends.
// The pipe refuses remote clients and keeps the default security (the owner,
// SYSTEM and administrators may write to it).
// Differs from the Linux backend: on_second_launch runs on the pipe's own
// thread; the window host hops to its main thread (the Shell's functions may
// be called from any thread).
// Known issues: a start that finds the mutex but no pipe within 5 s (the first
// instance hung in its start-up) reports Failed. release_single_instance does
// nothing yet. One start is
// served at a time with blocking reads, so a client of the same user that
// connects and sends nothing holds up later hand-overs.

#include "platform/windows/single_instance_windows.h"

#include <windows.h>
#include <sddl.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "platform/windows/text_windows.h"

namespace wendo {
namespace {

constexpr DWORD kBufferBytes = 4096;
constexpr uint32_t kMessageLimit = 65536;

bool read_exactly(HANDLE pipe, char* data, uint32_t size) {
    uint32_t done = 0;
    while (done < size) {
        DWORD got = 0;
        if (!ReadFile(pipe, data + done, size - done, &got, nullptr) || got == 0) return false;
        done += got;
    }
    return true;
}

std::wstring user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"nouser";
    std::wstring result = L"nouser";
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        wchar_t* text = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
            result = text;
            LocalFree(text);
        }
    }
    CloseHandle(token);
    return result;
}

std::wstring pipe_name(const std::wstring& name) {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return L"\\\\.\\pipe\\" + name + L"-" + std::to_wstring(session) + L"-" + user_sid();
}

HANDLE make_pipe(const std::wstring& path, bool first) {
    return CreateNamedPipeW(path.c_str(),
                            PIPE_ACCESS_DUPLEX | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                            PIPE_UNLIMITED_INSTANCES, kBufferBytes, kBufferBytes, 0, nullptr);
}

// Serves one later start after another, for the life of the process.
void serve(std::wstring path, HANDLE pipe, std::function<void()> on_second_launch) {
    for (;;) {
        const bool connected = ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
        if (connected) {
            uint32_t size = 0;
            std::string message;
            bool ok = read_exactly(pipe, reinterpret_cast<char*>(&size), sizeof size) && size <= kMessageLimit;
            if (ok) {
                message.resize(size);
                ok = read_exactly(pipe, message.data(), size);
            }
            if (ok) {
                if (on_second_launch) on_second_launch();
                DWORD put = 0;
                WriteFile(pipe, "ok", 2, &put, nullptr);
                FlushFileBuffers(pipe);  // until the new start has read it
            }
        }
        DisconnectNamedPipe(pipe);
        if (!connected) {
            // A broken instance: make a fresh one rather than spin on it.
            CloseHandle(pipe);
            pipe = make_pipe(path, false);
            if (pipe == INVALID_HANDLE_VALUE) return;
        }
    }
}

bool hand_over(const std::wstring& path, const std::vector<std::string>& args) {
    // The running instance may still be starting: try for about 5 seconds.
    for (int attempt = 0; attempt < 50; ++attempt) {
        HANDLE pipe = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_PIPE_BUSY) WaitNamedPipeW(path.c_str(), 100);
            else Sleep(100);
            continue;
        }
        std::string message(sizeof(uint32_t), '\0');
        for (const auto& a : args)
            if (message.size() + a.size() + 1 <= kMessageLimit + sizeof(uint32_t)) message += a + '\0';
        const uint32_t size = static_cast<uint32_t>(message.size() - sizeof(uint32_t));
        message.replace(0, sizeof size, reinterpret_cast<const char*>(&size), sizeof size);
        DWORD put = 0;
        bool ok = WriteFile(pipe, message.data(), static_cast<DWORD>(message.size()), &put, nullptr) != 0;
        char reply[2] = {};
        DWORD got = 0;
        ok = ok && ReadFile(pipe, reply, sizeof reply, &got, nullptr) && got == 2 && reply[0] == 'o' && reply[1] == 'k';
        CloseHandle(pipe);
        if (ok) return true;
        Sleep(100);
    }
    return false;
}

}  // namespace

InstanceRole claim_single_instance_named(const std::wstring& name, const std::vector<std::string>& args,
                                         std::function<void()> on_second_launch) {
    const std::wstring path = pipe_name(name);
    // The handle stays open for the life of the process: it is the guard.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str());
    if (!mutex) return InstanceRole::Failed;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return hand_over(path, args) ? InstanceRole::HandedOver : InstanceRole::Failed;
    }
    HANDLE pipe = make_pipe(path, true);
    if (pipe == INVALID_HANDLE_VALUE) return InstanceRole::Primary;  // later starts just fail to hand over
    std::thread(serve, path, pipe, std::move(on_second_launch)).detach();
    return InstanceRole::Primary;
}

InstanceRole claim_single_instance(const std::vector<std::string>& args, std::function<void()> on_second_launch) {
    return claim_single_instance_named(utf16_from_utf8(kAppIdentifier), args, std::move(on_second_launch));
}

void release_single_instance() {}

}  // namespace wendo
