#pragma once
// What the loopback sign-in server sends, byte for byte: the browser shows these, so they are
// fixed texts rather than anything built from the request.
#include <string>
#include <string_view>

namespace ovix::auth {

inline constexpr std::string_view kLoopbackBadRequestReply =
    "HTTP/1.1 400 Bad Request\r\nContent-Length: 11\r\nConnection: close\r\n\r\nBad Request";

inline constexpr std::string_view kLoopbackSignedInPage =
    "<!doctype html><html><head><meta charset='utf-8'><title>Ovix Desktop</title><style>"
    "body{font-family:-apple-system,BlinkMacSystemFont,Segoe UI,sans-serif;display:flex;align-items:center;"
    "justify-content:center;min-height:100vh;margin:0;background:#0b0b0d;color:#f4f4f6;text-align:center}"
    "main{max-width:360px;padding:24px}h1{font-size:18px;margin-bottom:8px}"
    "p{font-size:13px;color:#9a9aa4;line-height:1.5}</style></head><body><main>"
    "<h1>You're signed in to Ovix Desktop</h1><p>You can close this tab and return to the Ovix app.</p>"
    "</main></body></html>";

inline constexpr std::string_view kLoopbackExpiredPage =
    "<!doctype html><html><head><meta charset='utf-8'><title>Ovix Desktop</title></head><body>"
    "<p>Sign-in expired. Please start again from Ovix Desktop.</p></body></html>";

// A page with its status line and headers, as the server sends it.
std::string loopback_page_reply(std::string_view status, std::string_view page);

}  // namespace ovix::auth
