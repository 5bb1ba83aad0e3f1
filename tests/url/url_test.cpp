// Unit tests of the URL library's own interface: joining, components, origins, hosts,
// percent-encoding, UTF-8 repair and the application/x-www-form-urlencoded parser.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "international_hosts.h"
#include "url/form_urlencoded.h"
#include "url/host.h"
#include "url/percent_encoding.h"
#include "url/unicode.h"
#include "url/url.h"

namespace ovix::url {
namespace {

struct JoinCase {
  const char* input;
  const char* base;                 // nullptr: parse as absolute
  std::optional<std::string> href;  // none: failure
};

TEST(Url, ParseAndJoin) {
  const JoinCase cases[] = {
      {"https://ovix.app", nullptr, "https://ovix.app/"},
      {"HTTPS://OVIX.App:443/a/./b/../c?q#f", nullptr, "https://ovix.app/a/c?q#f"},
      {"/a/%2e%2E/b", "https://ovix.app/x/y", "https://ovix.app/b"},
      {"../../../up", "https://ovix.app/x/y", "https://ovix.app/up"},
      {"?only", "https://ovix.app/x/y?old#frag", "https://ovix.app/x/y?only"},
      {"#frag", "https://ovix.app/x/y?q", "https://ovix.app/x/y?q#frag"},
      {"", "https://ovix.app/x/y?q#f", "https://ovix.app/x/y?q"},
      {"//other.example/p", "https://ovix.app/x", "https://other.example/p"},
      {"/\\other.example/p", "https://ovix.app/x", "https://other.example/p"},
      {"\\\\other.example", "https://ovix.app/x", "https://other.example/"},
      {"sub", "ovix://library/item", "ovix://library/sub"},
      {"mailto:someone@example.com", nullptr, "mailto:someone@example.com"},
      {"tel:+1 555", nullptr, "tel:+1 555"},
      {"about:blank", nullptr, "about:blank"},
      {"ovix:notch", nullptr, "ovix:notch"},
      {"ovix://", nullptr, "ovix://"},
      {"http://[::1]:8080/", nullptr, "http://[::1]:8080/"},
      {"http://0x7f.1/", nullptr, "http://127.0.0.1/"},
      {"http://bücher.example/", nullptr, "http://xn--bcher-kva.example/"},
      {"file:///C|/dir/../x", nullptr, "file:///C:/x"},
      {"relative", nullptr, std::nullopt},
      {"http://", nullptr, std::nullopt},
      {"http://a:99999/", nullptr, std::nullopt},
      {"http://exa mple/", nullptr, std::nullopt},
      {"http://1.2.3.4.5/", nullptr, std::nullopt},  // ends in a number: must be IPv4
      {"http://1.2.3.4.x/", nullptr, "http://1.2.3.4.x/"},
      {"http://1.2.3.256/", nullptr, std::nullopt},
      {"x", "mailto:a@b", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto url = c.base != nullptr ? Url::parse(c.input, c.base) : Url::parse(c.input);
    if (!c.href) {
      EXPECT_FALSE(url) << c.input << " parsed as " << url->href();
      continue;
    }
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->href(), *c.href) << c.input;
  }
}

TEST(Url, ParseWithParsedBase) {
  const auto base = Url::parse("https://ovix.app/desktop/notch");
  ASSERT_TRUE(base);
  const auto url = Url::parse("overlay?x=1", &*base);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "https://ovix.app/desktop/overlay?x=1");
  EXPECT_FALSE(Url::parse("x", "not a url"));
}

TEST(Url, Components) {
  const auto url = Url::parse("https://user:pa%20ss@Ovix.App:8443/a/b?c=d#e");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->username(), "user");
  EXPECT_EQ(url->password(), "pa%20ss");
  ASSERT_TRUE(url->host());
  EXPECT_EQ(url->host()->kind, HostKind::Domain);
  EXPECT_EQ(url->hostname(), "ovix.app");
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->host_and_port(), "ovix.app:8443");
  EXPECT_EQ(url->path_segments(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(url->query(), "c=d");
  EXPECT_EQ(url->fragment(), "e");
  EXPECT_EQ(url->search(), "?c=d");
  EXPECT_EQ(url->hash(), "#e");
  EXPECT_EQ(url->serialize(true), "https://user:pa%20ss@ovix.app:8443/a/b?c=d");

  const auto bare = Url::parse("https://ovix.app/?#");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->query(), "");   // present but empty ...
  EXPECT_EQ(bare->search(), "");  // ... which the getter does not show
  EXPECT_EQ(bare->fragment(), "");
  EXPECT_EQ(bare->port(), std::nullopt);
  EXPECT_EQ(bare->port_or_default(), 443);

  const auto mail = Url::parse("mailto:a@b.c?subject=hi");
  ASSERT_TRUE(mail);
  EXPECT_TRUE(mail->has_opaque_path());
  EXPECT_EQ(mail->path(), "a@b.c");
  EXPECT_FALSE(mail->host());
  EXPECT_EQ(mail->port_or_default(), std::nullopt);
}

TEST(Url, InvalidUtf8InputReadsAsReplacementCharacter) {
  const auto url =
      Url::parse(std::string("https://ovix.app/a\xFF"
                             "b\xE2\x82?q\xC0#f\xED\xA0\x80"));
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(),
            "https://ovix.app/a%EF%BF%BDb%EF%BF%BD?q%EF%BF%BD#f%EF%BF%BD%EF%BF%BD%EF%BF%BD");
}

struct OriginCase {
  const char* url;
  const char* origin;
};

TEST(Url, Origins) {
  const OriginCase cases[] = {
      {"https://ovix.app/x", "https://ovix.app"},
      {"https://ovix.app:443/x", "https://ovix.app"},
      {"https://ovix.app:8443/x", "https://ovix.app:8443"},
      {"ws://h:80/", "ws://h"},
      {"ftp://h:21/", "ftp://h"},
      {"blob:https://ovix.app/uuid", "https://ovix.app"},
      {"blob:ftp://h/x", "null"},
      {"file:///etc/hosts", "null"},
      {"ovix-app://localhost/index.html", "null"},
      {"about:blank", "null"},
      {"data:text/plain,x", "null"},
  };
  for (const auto& c : cases) {
    const auto url = Url::parse(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(url->origin().serialize(), c.origin) << c.url;
  }
  const auto a = Url::parse("https://ovix.app/a");
  const auto b = Url::parse("https://OVIX.app:443/b?c");
  const auto c = Url::parse("http://ovix.app/a");
  const auto opaque = Url::parse("data:,x");
  EXPECT_TRUE(a->origin().same_origin(b->origin()));
  EXPECT_FALSE(a->origin().same_origin(c->origin()));
  EXPECT_FALSE(opaque->origin().same_origin(opaque->origin()));
}

TEST(Url, SpecialSchemesAndDefaultPorts) {
  EXPECT_TRUE(is_special_scheme("https"));
  EXPECT_TRUE(is_special_scheme("file"));
  EXPECT_FALSE(is_special_scheme("ovix"));
  EXPECT_FALSE(is_special_scheme("HTTP"));
  EXPECT_EQ(default_port("http"), 80);
  EXPECT_EQ(default_port("ws"), 80);
  EXPECT_EQ(default_port("https"), 443);
  EXPECT_EQ(default_port("wss"), 443);
  EXPECT_EQ(default_port("ftp"), 21);
  EXPECT_EQ(default_port("file"), std::nullopt);
  EXPECT_EQ(default_port("ovix"), std::nullopt);
}

struct HostCase {
  const char* input;
  bool opaque;
  std::optional<std::string> serialized;
  HostKind kind;
};

TEST(Host, Parse) {
  const HostCase cases[] = {
      {"Example.COM", false, "example.com", HostKind::Domain},
      {"%65xample.com", false, "example.com", HostKind::Domain},
      {"ÉCOLE.fr", false, "xn--cole-9oa.fr", HostKind::Domain},
      {"192.168.0.1", false, "192.168.0.1", HostKind::Ipv4},
      {"0300.0250.0.1", false, "192.168.0.1", HostKind::Ipv4},
      {"4294967295", false, "255.255.255.255", HostKind::Ipv4},
      {"4294967296", false, std::nullopt, HostKind::Ipv4},
      {"1.2.3.0x", false, "1.2.3.0", HostKind::Ipv4},
      {"[0:0:0:0:0:0:0:1]", false, "[::1]", HostKind::Ipv6},
      {"[1:0:0:2:0:0:0:3]", false, "[1:0:0:2::3]", HostKind::Ipv6},
      {"[::ffff:192.168.0.1]", false, "[::ffff:c0a8:1]", HostKind::Ipv6},
      {"[1::2::3]", false, std::nullopt, HostKind::Ipv6},
      {"[::1", false, std::nullopt, HostKind::Ipv6},
      {"a b", false, std::nullopt, HostKind::Domain},
      {"a%25b", false, std::nullopt, HostKind::Domain},
      {"Mixed.Case", true, "Mixed.Case", HostKind::Opaque},
      {"caf\xC3\xA9", true, "caf%C3%A9", HostKind::Opaque},
      {"a<b", true, std::nullopt, HostKind::Opaque},
      {"", true, "", HostKind::Empty},
  };
  for (const auto& c : cases) {
    const auto host = parse_host(c.input, c.opaque);
    if (!c.serialized) {
      EXPECT_FALSE(host) << c.input << " gave " << host->serialized;
      continue;
    }
    ASSERT_TRUE(host) << c.input;
    EXPECT_EQ(host->serialized, *c.serialized) << c.input;
    EXPECT_EQ(host->kind, c.kind) << c.input;
  }
}

// The whole host path of the parser: percent-decoding, UTF-8 repair, domain to ASCII, the
// forbidden-code-point check and the IPv4 decision on the mapped text.
TEST(Host, InternationalHosts) {
  for (const auto& row : testing::kInternationalHosts) {
    const std::string input = std::string("http://") + row.host + "/";
    const auto url = Url::parse(input);
    const auto expected = testing::expected_hostname(row);
    if (!expected) {
      EXPECT_FALSE(url) << input << " gave " << url->hostname();
      continue;
    }
    ASSERT_TRUE(url) << input;
    EXPECT_EQ(url->hostname(), *expected) << input;
    // What the parser wrote must read back as the same host.
    const auto again = Url::parse(url->href());
    ASSERT_TRUE(again) << url->href();
    EXPECT_EQ(again->hostname(), *expected) << url->href();
  }
}

TEST(PercentEncoding, Sets) {
  const std::string all = " \"#<>?`{}^/:;=@[\\]|$%&+,!'()~";
  EXPECT_EQ(percent_encode(all, EncodeSet::C0Control), all);
  EXPECT_EQ(percent_encode(all, EncodeSet::Fragment), "%20%22#%3C%3E?%60{}^/:;=@[\\]|$%&+,!'()~");
  EXPECT_EQ(percent_encode(all, EncodeSet::Query), "%20%22%23%3C%3E?`{}^/:;=@[\\]|$%&+,!'()~");
  EXPECT_EQ(percent_encode(all, EncodeSet::SpecialQuery),
            "%20%22%23%3C%3E?`{}^/:;=@[\\]|$%&+,!%27()~");
  EXPECT_EQ(percent_encode(all, EncodeSet::Path),
            "%20%22%23%3C%3E%3F%60%7B%7D%5E/:;=@[\\]|$%&+,!'()~");
  EXPECT_EQ(percent_encode(all, EncodeSet::Userinfo),
            "%20%22%23%3C%3E%3F%60%7B%7D%5E%2F%3A%3B%3D%40%5B%5C%5D%7C$%&+,!'()~");
  EXPECT_EQ(percent_encode(all, EncodeSet::Component),
            "%20%22%23%3C%3E%3F%60%7B%7D%5E%2F%3A%3B%3D%40%5B%5C%5D%7C%24%25%26%2B%2C!'()~");
  EXPECT_EQ(
      percent_encode(all, EncodeSet::FormUrlencoded, true),
      "+%22%23%3C%3E%3F%60%7B%7D%5E%2F%3A%3B%3D%40%5B%5C%5D%7C%24%25%26%2B%2C%21%27%28%29%7E");
  EXPECT_EQ(percent_encode("\x01\x7F\xC3\xA9", EncodeSet::C0Control), "%01%7F%C3%A9");
  EXPECT_EQ(percent_decode("%41%4a%zz%4%"), "AJ%zz%4%");
}

TEST(Unicode, Utf8WithReplacement) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xFF", "\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong: each byte
      {"\xE2\x82", "\xEF\xBF\xBD"},              // truncated: one maximal subpart
      {"\xE2\x82x", "\xEF\xBF\xBDx"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(utf8_with_replacement(in), out);
    EXPECT_EQ(is_valid_utf8(in), in == out);
  }
}

struct FormCase {
  const char* input;
  QueryPairs pairs;
};

TEST(FormUrlencoded, Parse) {
  const FormCase cases[] = {
      {"", {}},
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"a+b=c+d", {{"a b", "c d"}}},
      {"%2B=%26&x=%3d", {{"+", "&"}, {"x", "="}}},
      {"&&a&&", {{"a", ""}}},
      {"a=1=2", {{"a", "1=2"}}},
      {"=v", {{"", "v"}}},
      {"k=1&k=2", {{"k", "1"}, {"k", "2"}}},
      {"bad=%FF%C3", {{"bad", "\xEF\xBF\xBD\xEF\xBF\xBD"}}},
      {"raw=\xFF", {{"raw", "\xEF\xBF\xBD"}}},
      {"pct=%zz%4", {{"pct", "%zz%4"}}},
      {"path=%2Fsettings%3Ftab%3D2", {{"path", "/settings?tab=2"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_form_urlencoded(c.input), c.pairs) << c.input;
}

TEST(FormUrlencoded, SerializeAndFirstValue) {
  const QueryPairs pairs = {{"a b", "c&d"}, {"é", "~*"}, {"a b", "2"}};
  EXPECT_EQ(serialize_form_urlencoded(pairs), "a+b=c%26d&%C3%A9=%7E*&a+b=2");
  EXPECT_EQ(parse_form_urlencoded(serialize_form_urlencoded(pairs)), pairs);
  EXPECT_EQ(first_value(pairs, "a b"), "c&d");
  EXPECT_EQ(first_value(pairs, "A B"), std::nullopt);
}

}  // namespace
}  // namespace ovix::url
