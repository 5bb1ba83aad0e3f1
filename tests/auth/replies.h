#pragma once
// The loopback sign-in server's replies as a browser receives them, byte for byte, written out
// here rather than taken from the server's code so that a change to them fails the tests.
#include <string>

namespace ovix::auth::testing {

inline const std::string kBadRequest =
    "HTTP/1.1 400 Bad Request\r\nContent-Length: 11\r\nConnection: close\r\n\r\nBad Request";
inline const std::string kSignedInPage =
    "<!doctype html><html><head><meta charset='utf-8'><title>Ovix Desktop</title><style>body{font-family:-apple-"
    "system,BlinkMacSystemFont,Segoe UI,sans-serif;display:flex;align-items:center;justify-content:center;min-"
    "height:100vh;margin:0;background:#0b0b0d;color:#f4f4f6;text-align:center}main{max-width:360px;padding:24px}"
    "h1{font-size:18px;margin-bottom:8px}p{font-size:13px;color:#9a9aa4;line-height:1.5}</style></head><body>"
    "<main><h1>You're signed in to Ovix Desktop</h1><p>You can close this tab and return to the Ovix app.</p>"
    "</main></body></html>";
inline const std::string kExpiredPage =
    "<!doctype html><html><head><meta charset='utf-8'><title>Ovix Desktop</title></head><body><p>Sign-in "
    "expired. Please start again from Ovix Desktop.</p></body></html>";
inline const std::string kSignedIn =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nContent-Length: "
    "548\r\nConnection: close\r\n\r\n" +
    kSignedInPage;
inline const std::string kExpired =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
    "Content-Length: 164\r\nConnection: close\r\n\r\n" +
    kExpiredPage;

}  // namespace ovix::auth::testing
