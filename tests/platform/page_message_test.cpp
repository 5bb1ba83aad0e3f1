// The envelope between a page's bridge and the program: what decodes, what is refused with which
// text, and what goes back.
#include <gtest/gtest.h>

#include "base/crypto.h"
#include "platform/page_message.h"

namespace ovix::platform::page_message {
namespace {

TEST(PageMessage, DecodesEveryKindTheBridgeSends) {
  struct Case {
    const char* text;
    Message expected;
  };
  // The args field is JSON carried inside a string and parsed a second time. The bytes field is
  // base64, so "AAH/" gives 0x00 0x01 0xff and "YQ==" gives 'a'. A drag's x and y are expected to
  // decode to a plain Drag{}.
  const Case cases[] = {
      {R"({"k":"ready"})", Ready{}},
      {R"({"k":"drag","x":10,"y":20})", Drag{}},
      {R"({"k":"probe","id":7})", Probe{7}},
      {R"({"k":"cmd","id":1,"cmd":"get_desktop_info","args":"{\"a\":[1,null]}"})",
       Command{1, "get_desktop_info", json::Json::parse(R"({"a":[1,null]})")}},
      // `undefined` arguments reach the program as JSON null.
      {R"({"k":"cmd","id":2,"cmd":"x","args":"null"})", Command{2, "x", json::Json(nullptr)}},
      {R"({"k":"cmd","id":3,"cmd":"x"})", Command{3, "x", json::Json::object()}},
      {R"({"k":"cmd","id":4,"cmd":"x","bytes":"AAH/"})", Command{4, "x", Bytes{0x00, 0x01, 0xff}}},
      {R"({"k":"cmd","id":5,"cmd":"x","bytes":""})", Command{5, "x", Bytes{}}},
      // Bytes win over arguments, as the page API sends only one of them.
      {R"({"k":"cmd","id":6,"cmd":"x","bytes":"YQ==","args":"{}"})", Command{6, "x", Bytes{'a'}}},
  };
  for (const auto& c : cases) {
    auto decoded = decode(c.text);
    // The error is printed so that a failing case shows why decode refused it.
    ASSERT_TRUE(decoded) << c.text << ": " << decoded.error();
    EXPECT_EQ(*decoded, c.expected) << c.text;
  }
}

TEST(PageMessage, RefusesMalformedMessagesWithTheTextThePageSees) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Every case fails in the place it names. A text that is no object, or whose k is not a string,
  // gets the bare text. An unknown k gets its own text. A bad id, command name or field type gets
  // a "malformed message:" text. The id 18446744073709551615, which is 2^64−1, is a whole number
  // but out of range. A payload that is text but will not parse gets its own wording: "AAH" is
  // three characters rather than a multiple of four, '*' is outside the base64 alphabet, and '='
  // sits in the middle.
  const Case cases[] = {
      {"", "malformed message"},
      {"not json", "malformed message"},
      {"[]", "malformed message"},
      {"null", "malformed message"},
      {R"({})", "malformed message"},
      {R"({"k":7})", "malformed message"},
      {R"({"k":"hello"})", "unknown message"},
      {R"({"k":"probe"})", "malformed message: no id"},
      {R"({"k":"probe","id":"7"})", "malformed message: the id is not a whole number"},
      {R"({"k":"probe","id":1.5})", "malformed message: the id is not a whole number"},
      {R"({"k":"probe","id":null})", "malformed message: the id is not a whole number"},
      {R"({"k":"cmd","id":18446744073709551615,"cmd":"x"})", "malformed message: the id is out of range"},
      {R"({"k":"cmd","cmd":"x","args":"{}"})", "malformed message: no id"},
      {R"({"k":"cmd","id":1,"args":"{}"})", "malformed message: no command name"},
      {R"({"k":"cmd","id":1,"cmd":5})", "malformed message: no command name"},
      {R"({"k":"cmd","id":1,"cmd":"x","args":{"a":1}})", "malformed message: the arguments are not text"},
      {R"({"k":"cmd","id":1,"cmd":"x","args":"{nope"})", "the command's arguments are not JSON"},
      {R"({"k":"cmd","id":1,"cmd":"x","bytes":[1,2]})", "malformed message: the bytes are not text"},
      {R"({"k":"cmd","id":1,"cmd":"x","bytes":"AAH"})", "the command's bytes are not base64"},
      {R"({"k":"cmd","id":1,"cmd":"x","bytes":"A*H/"})", "the command's bytes are not base64"},
      {R"({"k":"cmd","id":1,"cmd":"x","bytes":"A=H/"})", "the command's bytes are not base64"},
  };
  for (const auto& c : cases) {
    auto decoded = decode(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error(), c.error) << c.text;
  }
}

TEST(PageMessage, RepliesCarryJsonBytesOrTheErrorText) {
  using K = CommandReply::Kind;
  // A reply's text begins with one letter naming its kind, j for a JSON body, so {"a":1} becomes
  // j{"a":1}. An empty JSON body goes out as jnull.
  EXPECT_EQ(encode_reply({K::JsonBody, R"({"a":1})", {}}), (EncodedReply{false, R"(j{"a":1})"}));
  EXPECT_EQ(encode_reply({K::JsonBody, "", {}}), (EncodedReply{false, "jnull"}));
  // An error reply sets is_error and carries the text with no letter in front.
  EXPECT_EQ(encode_reply({K::ErrorText, "Command x not allowed by ACL", {}}),
            (EncodedReply{true, "Command x not allowed by ACL"}));

  // Every byte value survives the way out and back in.
  Bytes all(256);
  // All 256 byte values go out as a b-prefixed reply. The prefix is cut off and the rest is fed
  // back as a command's bytes field, so encode_reply and decode must agree on the base64 alphabet
  // and padding.
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
  const auto encoded = encode_reply({K::RawBody, {}, all});
  ASSERT_FALSE(encoded.is_error);
  ASSERT_EQ(encoded.text.front(), 'b');
  auto back = decode(R"({"k":"cmd","id":1,"cmd":"x","bytes":")" + encoded.text.substr(1) + "\"}");
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(std::get<Bytes>(std::get<Command>(*back).payload), all);
}

TEST(PageMessage, EventScriptQuotesWhatThePagesChose) {
  // The event name and payload become double-quoted JavaScript string literals. The quote in a"b
  // is escaped, and the payload's quotes and backslash are escaped once more. The call is guarded
  // so that it does nothing on a page without the bridge.
  EXPECT_EQ(
      event_script("a\"b", R"({"t":"</script>\n"})", "https://app.localhost"),
      R"(window.__ovixBridge && window.__ovixBridge.event("a\"b", "{\"t\":\"</script>\\n\"}", "https://app.localhost");)");
}

}  // namespace
}  // namespace ovix::platform::page_message
