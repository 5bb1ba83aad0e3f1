#pragma once
// International hosts and the hostname a URL parser must give for "http://<host>/": mapping,
// joiners, bidi, hyphen positions, "xn--" labels, code points that map to forbidden ones, and
// dots and digits written in full width. The unit tests hold our parser to these answers; the
// engine test holds the web engine to the same rows.

#include <unicode/uchar.h>

#include <optional>
#include <string>

namespace ovix::url::testing {

struct InternationalHost {
  const char* host;      // UTF-8, written between "http://" and "/"
  const char* hostname;  // the answer; nullptr: the URL does not parse
  // The answer of IDNA tables older than Unicode 15.1, where it differs (nullptr otherwise).
  const char* before_unicode_15_1 = nullptr;
};

inline constexpr InternationalHost kInternationalHosts[] = {
    // Mapping: case folding, compatibility forms and ignored code points come first, and only
    // what is still non-ASCII afterwards goes to Punycode.
    {"B\u00DCCHER.example", "xn--bcher-kva.example"},
    {"\uFF27\uFF4F.com", "go.com"},
    {"\u216B.com", "xii.com"},
    {"\u00D6BB.at", "xn--bb-eka.at"},
    {"fa\u00DF.de", "xn--fa-hia.de"},                         // nontransitional: sharp s stays
    {"\u03A3\u039F\u03A6\u039F\u03A3.gr", "xn--0xaakcn.gr"},  // capital sigma folds to medial
    {"\u03C3\u03BF\u03C6\u03BF\u03C2.gr", "xn--0xaajbq.gr"},  // final sigma stays
    {"\u1E9E.de", "xn--zca.de", "ss.de"},
    {"a\u00ADb.com", "ab.com"},
    {"goo\u200B\u2060\uFEFFgle.com", "google.com"},
    {"%C3%BC.com", "xn--tda.com"},  // percent-decoded before mapping
    {"\u2665.com", "xn--g6h.com"},
    {"%E2%98%83", "xn--n3h"},

    // Joiners: allowed after a virama or between joining letters, refused anywhere else.
    {"\u0915\u094D\u200C\u0937.com", "xn--11b2ezcs70k.com"},
    {"\u0915\u094D\u200D\u0937.com", "xn--11b2ezcw70k.com"},
    {"\u0628\u200C\u0628.com", "xn--ngba799q.com"},
    {"a\u200Cb.com", nullptr},
    {"a\u200Db.com", nullptr},
    {"\U0001F468\u200D\U0001F469\u200D\U0001F467.com", nullptr},

    // Bidi: once any label is right-to-left, every label must keep the bidi rule.
    {"\u05E9\u05DC\u05D5\u05DD.com", "xn--9dbne9b.com"},
    {"a.\u05E9\u05DC\u05D5\u05DD", "a.xn--9dbne9b"},
    {"\u05D01.com", "xn--1-zhc.com"},
    {"a\u05D0.com", nullptr},                  // left-to-right label holding a Hebrew letter
    {"1\u05D0.com", nullptr},                  // right-to-left label starting with a digit
    {"\u06271\u0662.com", nullptr},            // European and Arabic-Indic digits mixed
    {"0a.\u05E9\u05DC\u05D5\u05DD", nullptr},  // a label starting with a digit beside one

    // Hyphens anywhere: the hyphen checks are off.
    {"-ab.com", "-ab.com"},
    {"ab-.com", "ab-.com"},
    {"ab--c.com", "ab--c.com"},
    {"-b\u00FCcher-.com", "xn---bcher--o2a.com"},
    {"ab--\u00FC.com", "xn--ab---3ra.com"},

    // "xn--" labels are decoded and checked, and kept in lower case when they pass.
    {"xn--bcher-kva.example", "xn--bcher-kva.example"},
    {"XN--BCHER-KVA.example", "xn--bcher-kva.example"},
    {"xn--ls8h.la", "xn--ls8h.la"},
    {"xn--zca.de", "xn--zca.de"},
    {"xn--wca.com", nullptr},               // decodes to a capital, which is not a mapped form
    {"xn--pokxncvks", nullptr},             // decodes to enclosed symbols, likewise
    {"xn--ab-m1t.com", nullptr},            // decodes to a joiner between letters
    {"xn--a.com", nullptr},                 // decodes to a C1 control
    {"xn--abc-.com", nullptr},              // decodes to ASCII only
    {"xn--.com", nullptr},                  // nothing to decode
    {"xn--zzzzzzzzzzzzzzzzzzzz", nullptr},  // not Punycode
    {"xn--\u00FC.com", nullptr},            // non-ASCII after the prefix

    // Code points that become forbidden ones through mapping, and code points never allowed.
    {"\uFF05\uFF14\uFF11.com", nullptr},  // "%41"
    {"a\uFF1Cb.com", nullptr},            // "<"
    {"\uFF41\uFF0F\uFF42", nullptr},      // "/"
    {"\uFF41\uFF1A\uFF42", nullptr},      // ":"
    {"a\uFF03b", nullptr},                // "#"
    {"a\uFE6Bb.com", nullptr},            // "@"
    {"\u2100.com", nullptr},              // "a/c"
    {"a\u00A0b.com", nullptr},            // space
    {"\uFFFD.com", nullptr},
    {"%FF.com", nullptr},  // invalid UTF-8 reads as U+FFFD
    {"\uFDD0.com", nullptr},
    {"\u0301a.com", nullptr},  // a label starting with a combining mark
    {"\u00AD", nullptr},       // nothing left after mapping

    // Dots and digits in full width: the label separators and an IPv4 address after mapping.
    {"www.foo\u3002bar.com", "www.foo.bar.com"},
    {"a\uFF0Eb\uFF0Ec", "a.b.c"},
    {"a\uFF61b", "a.b"},
    {"\uFF10\uFF38\uFF43\uFF10\uFF0E\uFF10\uFF12\uFF15\uFF10\uFF0E\uFF10\uFF11", "192.168.0.1"},
    {"\uFF11\uFF12\uFF17\u3002\uFF10\u3002\uFF10\u3002\uFF11", "127.0.0.1"},
    {"1.2.3.4\uFF0E", "1.2.3.4"},
    {"\uFF11\uFF0E\uFF12\uFF0E\uFF13\uFF0E\uFF12\uFF15\uFF16", nullptr},  // 256
    {"a.b.c.\uFF11\uFF12", nullptr},  // ends in a number, so it must be IPv4
    {"example.\uFF10\uFF58\uFF11", nullptr},
    {"\U0001F4A9.123", nullptr},

    // Empty labels and lengths: not checked.
    {"\u00FC..com", "xn--tda..com"},
    {"b\u00FCcher.example.", "xn--bcher-kva.example."},
    {"\u00FC"
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com",
     "xn--aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-tgh.com"},
};

// The answer for this machine: the IDNA tables are ICU's, and an older Unicode gives the older
// answer where the tables changed.
inline std::optional<std::string> expected_hostname(const InternationalHost& row) {
  UVersionInfo version;
  u_getUnicodeVersion(version);
  const bool before_15_1 = version[0] < 15 || (version[0] == 15 && version[1] < 1);
  const char* answer = before_15_1 && row.before_unicode_15_1 != nullptr ? row.before_unicode_15_1
                                                                         : row.hostname;
  return answer != nullptr ? std::optional<std::string>(answer) : std::nullopt;
}

}  // namespace ovix::url::testing
