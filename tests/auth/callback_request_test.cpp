/*
 * These tests check that one HTTP request line yields the callback's code and state, or nothing.
 * Each LineCase pairs a raw line with the expected optional request and runs through a single
 * parameterized test. The accepted lines use the method GET exactly, the path "/callback" exactly
 * once dot segments are resolved, and a target that is a plain path. Both "code" and "state" must
 * be present and non-empty after form-decoding. The PrintTo overloads make failures show the raw
 * line and the parsed fields readably.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "auth/callback_request.h"

namespace ovix::auth {

// This is defined in ovix::auth beside CallbackRequest so that gtest finds it by argument lookup
// when printing a mismatched expectation.
void PrintTo(const CallbackRequest& r, std::ostream* os) {
  *os << "code \"" << r.code << "\" state \"" << r.state << '"';
}

namespace {

struct LineCase {
  const char* line;
  std::optional<CallbackRequest> request;
};

// The line is printed through std::string's printer, so control bytes such as "\r\n" and non-ASCII
// bytes appear escaped in parameter names and failures.
void PrintTo(const LineCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.line)); }

class CallbackLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(CallbackLine, GivesTheCodeAndStateOrNothing) {
  const auto& c = GetParam();
  // Comparing the optionals checks both presence and, when present, both fields.
  EXPECT_EQ(parse_callback_request(c.line), c.request) << c.line;
}

CallbackRequest got(const char* code, const char* state) { return {code, state}; }

// The HTTP version and the line ending are optional, key order does not matter, and unknown keys
// are ignored. Key matching is case-sensitive, so "Code" is rejected, but "%63ode" decodes to
// "code" and matches. A "+" becomes a space while "%2B" stays a plus, and spaces inside a value
// are kept. A decoded byte that is not valid UTF-8 becomes the replacement character. A "#" ends
// the query, so keys after it are ignored.
INSTANTIATE_TEST_SUITE_P(
    Lines, CallbackLine,
    ::testing::Values(LineCase{"GET /callback?code=A&state=S HTTP/1.1\r\n", got("A", "S")},
                      LineCase{"GET /callback?code=A&state=S", got("A", "S")},
                      LineCase{"GET /callback?state=S&other=1&code=A HTTP/1.1\r\n", got("A", "S")},
                      // Words are split at any run of Unicode white space, leading runs included.
                      LineCase{"  GET\t/callback?code=A&state=S\xC2\xA0HTTP/1.1", got("A", "S")},
                      LineCase{"GET\xE3\x80\x80/callback?code=A&state=S", got("A", "S")},
                      // Method and path.
                      LineCase{"POST /callback?code=A&state=S HTTP/1.1", std::nullopt},
                      LineCase{"get /callback?code=A&state=S HTTP/1.1", std::nullopt}, LineCase{"GET", std::nullopt},
                      LineCase{"", std::nullopt}, LineCase{"\r\n", std::nullopt},
                      LineCase{"GET /callback/?code=A&state=S HTTP/1.1", std::nullopt},
                      LineCase{"GET /Callback?code=A&state=S HTTP/1.1", std::nullopt},
                      LineCase{"GET /callbacks?code=A&state=S HTTP/1.1", std::nullopt},
                      LineCase{"GET /auth/callback?code=A&state=S HTTP/1.1", std::nullopt},
                      // Dot segments are resolved before the path is compared.
                      LineCase{"GET /./callback?code=A&state=S HTTP/1.1", got("A", "S")},
                      LineCase{"GET /%2e/callback?code=A&state=S HTTP/1.1", got("A", "S")},
                      LineCase{"GET /x/../callback?code=A&state=S HTTP/1.1", got("A", "S")},
                      // Only a path on this server: nothing may change the authority the target is read on.
                      LineCase{"GET \\callback?code=A&state=S HTTP/1.1", std::nullopt},
                      LineCase{"GET :80/callback?code=A&state=S HTTP/1.1", std::nullopt},
                      LineCase{"GET @example.com/callback?code=A&state=S HTTP/1.1", std::nullopt},
                      LineCase{"GET .example.com/callback?code=A&state=S HTTP/1.1", std::nullopt},
                      LineCase{"GET //example.com/callback?code=A&state=S HTTP/1.1", std::nullopt},
                      LineCase{"GET http://127.0.0.1/callback?code=A&state=S HTTP/1.1", std::nullopt},
                      // The query: the last non-empty value of each key wins; empty values never clear one.
                      LineCase{"GET /callback?code=A&code=&state=S HTTP/1.1", got("A", "S")},
                      LineCase{"GET /callback?code=A&code=B&state=S HTTP/1.1", got("B", "S")},
                      LineCase{"GET /callback?state=S&code= HTTP/1.1", std::nullopt},
                      LineCase{"GET /callback?code=A HTTP/1.1", std::nullopt},
                      LineCase{"GET /callback?state=S HTTP/1.1", std::nullopt},
                      LineCase{"GET /callback HTTP/1.1", std::nullopt},
                      LineCase{"GET /callback? HTTP/1.1", std::nullopt},
                      LineCase{"GET /callback?Code=A&state=S HTTP/1.1", std::nullopt},
                      // Keys and values are form-decoded.
                      LineCase{"GET /callback?%63ode=a+b&state=S HTTP/1.1", got("a b", "S")},
                      LineCase{"GET /callback?code=%E2%9C%93%20x&state=%2BS%3D HTTP/1.1", got("\xE2\x9C\x93 x", "+S=")},
                      LineCase{"GET /callback?code=%FF&state=S HTTP/1.1", got("\xEF\xBF\xBD", "S")},
                      LineCase{"GET /callback?code=%20A%20&state=S HTTP/1.1", got(" A ", "S")},
                      // A fragment is not part of the query.
                      LineCase{"GET /callback?code=A&state=S#state=T HTTP/1.1", got("A", "S")},
                      LineCase{"GET /callback#?code=A&state=S HTTP/1.1", std::nullopt}));

}  // namespace
}  // namespace ovix::auth
