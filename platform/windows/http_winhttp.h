#pragma once
// Seam of the WinHTTP client for tests: the WinHTTP calls as a table, so a
// test can fail any one of them, see the calling order, the settings passed
// and that every handle opened is closed.

#include <windows.h>
#include <winhttp.h>

#include "platform/http.h"

namespace wendo {

struct WinHttpCalls {
    decltype(&WinHttpOpen) open = &WinHttpOpen;
    decltype(&WinHttpSetTimeouts) set_timeouts = &WinHttpSetTimeouts;
    decltype(&WinHttpConnect) connect = &WinHttpConnect;
    decltype(&WinHttpOpenRequest) open_request = &WinHttpOpenRequest;
    decltype(&WinHttpSetOption) set_option = &WinHttpSetOption;
    decltype(&WinHttpSendRequest) send_request = &WinHttpSendRequest;
    decltype(&WinHttpReceiveResponse) receive_response = &WinHttpReceiveResponse;
    decltype(&WinHttpQueryHeaders) query_headers = &WinHttpQueryHeaders;
    decltype(&WinHttpReadData) read_data = &WinHttpReadData;
    decltype(&WinHttpCloseHandle) close_handle = &WinHttpCloseHandle;
};

HttpOutcome http_get_with(const WinHttpCalls& calls, const HttpRequest& request, const HttpHeadSink& on_head,
                          const HttpBodySink& on_body);

}  // namespace wendo
