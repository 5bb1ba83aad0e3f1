/*
 * Unit tests for the base helpers: text trimming and echoing, Base64 and SHA-256, constant-time
 * comparison, JSON reading, script templates, the Guarded lock and the command Responder. Each
 * test feeds fixed inputs and compares the results with exact expected texts or values, so any
 * change to a helper's wording or escaping shows up here. The tests share no state and can run in
 * any order. The death tests expect the process to abort with a given message rather than return
 * an error.
 */
#include <gtest/gtest.h>

#include "base/crypto.h"
#include "base/guarded.h"
#include "base/json.h"
#include "base/script_template.h"
#include "base/text.h"
#include "platform/commands.h"

namespace ovix {
namespace {

// Only code points with the Unicode White_Space property are trimmed, from each end, and the trim
// stops at the first other code point. In " \xFF ", both spaces go and the invalid byte stays,
// because a byte that is not valid UTF-8 is never white space.
TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {" \t\r\n abc \v\f", "abc"},
      {"\xC2\xA0"
       "abc"
       "\xC2\x85",
       "abc"},  // NO-BREAK SPACE, NEXT LINE
      {"\xE3\x80\x80"
       "a b"
       "\xE2\x80\xA8",
       "a b"},  // IDEOGRAPHIC SPACE, LINE SEPARATOR
      {"\xE2\x80\x8B"
       "abc",
       "\xE2\x80\x8B"
       "abc"},  // ZERO WIDTH SPACE is not White_Space
      {"\xE2\x80\x8A"
       "x"
       "\xE2\x80\x80",
       "x"},               // HAIR SPACE, EN QUAD
      {" \xFF ", "\xFF"},  // invalid UTF-8 stops the trim
      {"\xC2 ", "\xC2"},   // a cut sequence is not white space
      {"\xE3\x80\x80\xE3\x80\x80", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space(c.input), c.expected) << "input: " << c.input;
  }
  // is_blank holds when trimming would leave nothing, so multi-byte white space such as
  // IDEOGRAPHIC SPACE counts as blank too.
  EXPECT_TRUE(is_blank(" \xE3\x80\x80\n"));
  EXPECT_FALSE(is_blank(" x "));
}

// Control characters, including the two-byte NEXT LINE, and every byte outside valid UTF-8 become
// \xNN escapes. Text longer than kEchoedCharacters characters is cut and ends with an ellipsis and
// its full byte length.
TEST(EchoOutsideText, KeepsCleanTextAndMakesTheRestSafeAndShort) {
  using namespace std::string_literals;
  struct Case {
    std::string input;
    std::string expected;
  };
  // A text of exactly kEchoedCharacters characters is kept whole. The literal "201 bytes" below
  // holds only while kEchoedCharacters is 200.
  const std::string long_a(kEchoedCharacters, 'a');
  const std::string e_acute = "\xC3\xA9";
  std::string accents;
  // accents holds kEchoedCharacters two-byte characters. One more gives 2*k+2 bytes, which is cut
  // after k whole characters, never mid-sequence.
  for (std::size_t i = 0; i < kEchoedCharacters; ++i) accents += e_acute;
  const Case cases[] = {
      {"", ""},
      {"Ctrl+Shift+Space", "Ctrl+Shift+Space"},
      {"Ctrl+\\ \"x\" caf\xC3\xA9", "Ctrl+\\ \"x\" caf\xC3\xA9"},  // printable text, quotes and backslashes stay
      {"Alt+A\0tail"s, "Alt+A\\x00tail"},                          // a NUL cannot cut what follows
      {"a\nforged line\r\t\x7F", "a\\x0Aforged line\\x0D\\x09\\x7F"},
      {"\xC2\x85next", "\\xC2\\x85next"},                                           // NEXT LINE, a control too
      {"\xFF\xC3 \xC0\x80 \xED\xA0\x80", "\\xFF\\xC3 \\xC0\\x80 \\xED\\xA0\\x80"},  // not UTF-8
      {long_a, long_a},
      {long_a + "b", long_a + "\xE2\x80\xA6 (201 bytes)"},
      // Cut after whole characters, never inside one; the length is that of the whole text.
      {accents + e_acute, accents + "\xE2\x80\xA6 (" + std::to_string(2 * kEchoedCharacters + 2) + " bytes)"},
  };
  for (const auto& c : cases) EXPECT_EQ(echo_outside_text(c.input), c.expected) << c.input;

  // A text of many megabytes gives a line of a few hundred bytes.
  const std::string huge(30u << 20, '\0');
  const std::string echoed = echo_outside_text(huge);
  EXPECT_LT(echoed.size(), 4 * kEchoedCharacters + 32);
  EXPECT_TRUE(echoed.ends_with(" (31457280 bytes)")) << echoed.substr(echoed.size() - 40);
}

TEST(Base64, StandardAndUrlSafeForms) {
  // Copies the characters of a text into a byte vector for the encoders.
  auto bytes = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  // Standard vectors covering both padding cases: 1 leftover byte gives two characters and "==",
  // while 2 leftover bytes give three characters and "=".
  const std::pair<std::string, std::string> rfc4648[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (const auto& [in, out] : rfc4648) EXPECT_EQ(base64_encode(bytes(in)), out);
  // These bytes split into the 6-bit groups 62, 63, 62, 63. The standard alphabet writes them as +
  // and /, the URL-safe alphabet as - and _.
  const std::vector<std::uint8_t> high = {0xFB, 0xFF, 0xBF};
  EXPECT_EQ(base64_encode(high), "+/+/");
  EXPECT_EQ(base64url_encode(high), "-_-_");
  // The URL-safe form drops padding, so "f" gives "Zg" and not "Zg==".
  EXPECT_EQ(base64url_encode(bytes("f")), "Zg");
}

// The digests are compared as lower-case hex.
TEST(Sha256, KnownDigests) {
  EXPECT_EQ(hex_encode(sha256(std::string_view(""))),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex_encode(sha256(std::string_view("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Texts of different lengths are unequal even when one is a prefix of the other, and two empty
// texts are equal.
TEST(ConstantTimeEquals, ComparesWholeTexts) {
  EXPECT_TRUE(constant_time_equals("state-1", "state-1"));
  EXPECT_FALSE(constant_time_equals("state-1", "state-2"));
  EXPECT_FALSE(constant_time_equals("state", "state-1"));
  EXPECT_TRUE(constant_time_equals("", ""));
}

// describe gives the wording the readers put into their error texts. A float always shows a
// fractional part (2.0, not 2), and a string is quoted with JSON escapes.
TEST(JsonReader, DescribesFoundValuesAsTheReaderTextsSay) {
  using json::Json;
  const std::pair<Json, std::string> cases[] = {
      {Json(nullptr), "unit value"},       {Json::array({1, 2}), "sequence"},   {Json::object(), "map"},
      {Json(true), "boolean `true`"},      {Json(-3), "integer `-3`"},          {Json(7u), "integer `7`"},
      {Json(1.5), "floating point `1.5`"}, {Json(2.0), "floating point `2.0`"}, {Json("a\"b"), "string \"a\\\"b\""},
  };
  for (const auto& [value, described] : cases) EXPECT_EQ(json::describe(value), described) << value.dump();
}

TEST(JsonReader, ScalarReadersFailWithExactTexts) {
  using json::Json;
  // Turns either outcome into text, so a number and an error compare the same way. The parse
  // result is dereferenced, so each input must be valid JSON.
  auto u32 = [](const char* text) {
    auto r = json::read_u32(*json::parse(text));
    return r ? std::to_string(*r) : r.error();
  };
  EXPECT_EQ(u32("0"), "0");
  // 4294967295 is the largest u32. One more is an out-of-range "invalid value", and an integral
  // float such as 1.0 is still an "invalid type".
  EXPECT_EQ(u32("4294967295"), "4294967295");
  EXPECT_EQ(u32("4294967296"), "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(u32("-1"), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(u32("1.5"), "invalid type: floating point `1.5`, expected u32");
  EXPECT_EQ(u32("1.0"), "invalid type: floating point `1.0`, expected u32");
  EXPECT_EQ(u32("\"5\""), "invalid type: string \"5\", expected u32");
  EXPECT_EQ(u32("null"), "invalid type: unit value, expected u32");

  EXPECT_EQ(json::read_bool(Json(1)).error(), "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(json::read_string(Json(false)).error(), "invalid type: boolean `false`, expected a string");
  EXPECT_EQ(json::read_f64(Json("x")).error(), "invalid type: string \"x\", expected f64");
  // An integer is accepted where an f64 is expected.
  EXPECT_EQ(*json::read_f64(Json(3)), 3.0);
  // null is read as an absent string, not as an error.
  EXPECT_FALSE(json::read_optional_string(Json(nullptr))->has_value());
  EXPECT_EQ(json::read_optional_string(Json(2)).error(), "invalid type: integer `2`, expected a string");
  EXPECT_EQ(json::invalid_length(22, "fewer elements in array"), "invalid length 22, expected fewer elements in array");
  EXPECT_EQ(json::missing_field("title"), "missing field `title`");
}

TEST(JsonReader, RepeatedKeyKeepsTheLastValueAndBadTextFails) {
  // With a repeated key, the last value wins. Unterminated text such as "{" makes parse fail.
  auto v = json::parse(R"({"a":1,"a":2})");
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["a"], 2);
  EXPECT_FALSE(json::parse("{"));
  EXPECT_EQ(json::quote("line\nbreak \"q\" \\"), R"("line\nbreak \"q\" \\")");
}

// Each slot is replaced by the JSON text of its value, so a string value stays one escaped string
// literal.
TEST(ScriptTemplate, FillsEverySlotWithTheJsonTextOfItsValue) {
  // A value cannot end its string early, nor add a statement or a line of its own.
  EXPECT_EQ(fill_script_template("x = __FILL_A__;", {{"__FILL_A__", "\"; alert(1); \"\\\n"}}),
            R"(x = "\"; alert(1); \"\\\n";)");
  // Every place a slot stands is filled, in code, strings and comments alike.
  EXPECT_EQ(fill_script_template("f(__FILL_A__); // __FILL_A__\n\"__FILL_A__\"", {{"__FILL_A__", 7}}),
            "f(7); // 7\n\"7\"");
  // One pass: the text of a value is not searched for slots.
  EXPECT_EQ(fill_script_template("[__FILL_A__, __FILL_B__]", {{"__FILL_A__", "__FILL_B__"}, {"__FILL_B__", nullptr}}),
            R"(["__FILL_B__", null])");
  // A name that merely contains a slot's name is no slot.
  EXPECT_EQ(fill_script_template("x__FILL_A__ + $__FILL_A__ + __FILL_A__", {{"__FILL_A__", true}}),
            "x__FILL_A__ + $__FILL_A__ + true");
  // The object is written without spaces and with its keys in sorted order, and LINE SEPARATOR
  // passes through as raw bytes.
  EXPECT_EQ(fill_script_template("freeze(__FILL_A__)",
                                 {{"__FILL_A__", json::Json{{"b", 1}, {"a", {false, "\xE2\x80\xA8"}}}}}),
            "freeze({\"a\":[false,\"\xE2\x80\xA8\"],\"b\":1})");
  EXPECT_EQ(fill_script_template("no slots at all", {}), "no slots at all");
}

// script_slots_are can run at compile time. It holds only when the set of whole-word slots equals
// the given names, with a repeated slot counted once.
TEST(ScriptTemplate, TheSlotsMustBeExactlyTheNamesTheCodeFills) {
  static_assert(script_slots_are("g(__FILL_A__, __FILL_B__, __FILL_A__)", {"__FILL_A__", "__FILL_B__"}));
  static_assert(script_slots_are("x__FILL_A__", {}));
  struct Case {
    const char* script;
    std::initializer_list<std::string_view> names;
  };
  const Case mismatches[] = {
      {"g(__FILL_A__)", {"__FILL_A__", "__FILL_B__"}},  // a name the script lost
      {"g(__FILL_A__, __FILL_B__)", {"__FILL_A__"}},    // a slot the code does not fill
      {"g(__FILL_A_)", {"__FILL_A__"}},                 // a misspelt slot
      {"g(__FILL_A__x)", {"__FILL_A__"}},
      {"", {"__FILL_A__"}},
  };
  for (const auto& c : mismatches) EXPECT_FALSE(script_slots_are(c.script, c.names)) << c.script;

  // A slot with no value, or a value with no slot, aborts with a message naming it.
  EXPECT_DEATH(fill_script_template("g(__FILL_A__, __FILL_B__)", {{"__FILL_A__", 1}}),
               "no value for the slot __FILL_B__");
  EXPECT_DEATH(fill_script_template("g(__FILL_A__)", {{"__FILL_A__", 1}, {"__FILL_C__", 2}}),
               "no slot for the value __FILL_C__");
}

TEST(Guarded, PoisonedLockRefusesEveryAccessButTheOneThatIgnoresIt) {
  // take leaves a default int, 0, behind. After poison, every access returns an empty result
  // except update_ignoring_poison, which still runs and turns that 0 into 1.
  Guarded<int> g(5);
  EXPECT_EQ(g.copy(), 5);
  EXPECT_TRUE(g.replace(6));
  EXPECT_EQ(g.take(), 6);
  EXPECT_EQ(g.copy(), 0);
  g.poison();
  EXPECT_FALSE(g.copy());
  EXPECT_FALSE(g.take());
  EXPECT_FALSE(g.replace(1));
  EXPECT_FALSE(g.update([](int& v) { return ++v; }));
  EXPECT_EQ(g.update_ignoring_poison([](int& v) { return ++v; }), 1);
}

TEST(Guarded, AFailureWhileHoldingTheLockPoisonsIt) {
  Guarded<int> g(1);
  // The exception passes out of update and leaves the lock poisoned.
  EXPECT_THROW(g.update([](int&) -> int { throw std::runtime_error("boom"); }), std::runtime_error);
  EXPECT_TRUE(g.poisoned());
  EXPECT_FALSE(g.copy());
}

TEST(Responder, AnswersOnceAndNeverLeavesThePageWaiting) {
  std::vector<platform::CommandReply> replies;
  {
    platform::Responder r("get_desktop_info", [&](platform::CommandReply reply) { replies.push_back(reply); });
    // Copies share one answer, so once the copy resolves, the original's reject returns false and
    // only one reply is sent.
    auto copy = r;
    EXPECT_TRUE(copy.resolve_json("{}"));
    EXPECT_FALSE(r.reject("late"));
    EXPECT_TRUE(r.answered());
  }
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].kind, platform::CommandReply::Kind::JsonBody);

  replies.clear();
  {
    // A Responder destroyed without answering sends an ErrorText reply naming its command.
    platform::Responder dropped("boot_connect", [&](platform::CommandReply reply) { replies.push_back(reply); });
  }
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].kind, platform::CommandReply::Kind::ErrorText);
  EXPECT_EQ(replies[0].text, "command boot_connect ended without a reply");
}

}  // namespace
}  // namespace ovix
