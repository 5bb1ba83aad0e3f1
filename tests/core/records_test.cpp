/*
 * Tests the record readers read_hit_rect_value, read_area_fraction_value and
 * read_native_notification_input_value. Each accepts a JSON object by field name, ignoring extra
 * keys, or an array by position. Each fails with a fixed text naming the record type, the missing
 * field or the offending value. Short arrays name the record and its element count, while long
 * arrays get a generic "fewer elements" text. The last test checks the reply writers, which emit
 * keys in declaration order and write absent optionals as null.
 */
#include <gtest/gtest.h>

#include "core/records.h"

namespace ovix::core {
namespace {

// The input is assumed to be valid JSON; only the record reading is under test.
json::Json parse(const char* text) { return json::Json::parse(text); }

// Each row: the JSON given to the reader, and the record or the failure text that must come out.
struct RectCase {
  const char* input;
  std::optional<core::HitRect> rect;
  // The error text is checked only when rect is empty; successful rows leave it as "".
  const char* error;
};

class HitRectReading : public ::testing::TestWithParam<RectCase> {};

TEST_P(HitRectReading, ReadsTheRecordOrFailsWithTheReadersText) {
  const auto& c = GetParam();
  auto read = core::read_hit_rect_value(parse(c.input));
  // A row with a record must read successfully and compare equal; otherwise the read must fail
  // with exactly the row's text.
  if (c.rect) {
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, *c.rect);
  } else {
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, HitRectReading,
    ::testing::Values(
        RectCase{R"({"x":10,"y":0,"width":300.5,"height":44})", core::HitRect{10, 0, 300.5, 44}, ""},
        RectCase{R"({"x":1,"y":2,"width":3,"height":4,"label":{"any":"thing"}})", core::HitRect{1, 2, 3, 4}, ""},
        RectCase{R"([1,-2,3e2,18446744073709551615])", core::HitRect{1, -2, 300, 18446744073709551615.0}, ""},
        RectCase{R"({"x":10,"y":0,"width":300.5})", std::nullopt, "missing field `height`"},
        RectCase{R"({})", std::nullopt, "missing field `x`"},
        RectCase{R"({"y":1,"width":1})", std::nullopt, "missing field `x`"},
        RectCase{R"({"x":"1","y":0,"width":1,"height":1})", std::nullopt, R"(invalid type: string "1", expected f64)"},
        // Keys are visited in sorted order: "height" is read (and fails) before "x".
        RectCase{R"({"x":"a","height":null,"y":0,"width":1})", std::nullopt, "invalid type: unit value, expected f64"},
        RectCase{R"([1,2,3])", std::nullopt, "invalid length 3, expected struct HitRect with 4 elements"},
        RectCase{R"([])", std::nullopt, "invalid length 0, expected struct HitRect with 4 elements"},
        RectCase{R"([1,"2"])", std::nullopt, R"(invalid type: string "2", expected f64)"},
        RectCase{R"([1,2,3,4,5])", std::nullopt, "invalid length 5, expected fewer elements in array"},
        RectCase{R"([1,2,3,true,5])", std::nullopt, "invalid type: boolean `true`, expected f64"},
        RectCase{R"(null)", std::nullopt, "invalid type: unit value, expected struct HitRect"},
        RectCase{R"("0,0,1,1")", std::nullopt, R"(invalid type: string "0,0,1,1", expected struct HitRect)"},
        RectCase{R"(7)", std::nullopt, "invalid type: integer `7`, expected struct HitRect"}));

TEST(AreaFractionReading, NamesItsOwnRecordInShapeErrors) {
  auto ok = core::read_area_fraction_value(parse("[0.1,0.2,0.5,0.5]"));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, (core::AreaFraction{0.1, 0.2, 0.5, 0.5}));
  auto from_map = core::read_area_fraction_value(parse(R"({"x":-1,"y":2,"width":0,"height":1.5})"));
  ASSERT_TRUE(from_map.ok());
  EXPECT_EQ(*from_map, (core::AreaFraction{-1, 2, 0, 1.5}));  // no range check here

  // This failure text names AreaFraction, so the shape errors are specific to each record type.
  EXPECT_EQ(core::read_area_fraction_value(parse("[0.1,0.2,0.5]")).error(),
            "invalid length 3, expected struct AreaFraction with 4 elements");
  EXPECT_EQ(core::read_area_fraction_value(parse("[0.1,0.2,0.5,0.5,1]")).error(),
            "invalid length 5, expected fewer elements in array");
  EXPECT_EQ(core::read_area_fraction_value(parse("false")).error(),
            "invalid type: boolean `false`, expected struct AreaFraction");
}

struct NotificationCase {
  const char* input;
  std::optional<core::NativeNotificationInput> record;
  const char* error;
};

class NotificationInputReading : public ::testing::TestWithParam<NotificationCase> {};

TEST_P(NotificationInputReading, ReadsTheRecordOrFailsWithTheReadersText) {
  const auto& c = GetParam();
  auto read = core::read_native_notification_input_value(parse(c.input));
  if (c.record) {
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, *c.record);
  } else {
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, NotificationInputReading,
    ::testing::Values(
        NotificationCase{R"({"title":"Done"})", core::NativeNotificationInput{"Done", std::nullopt}, ""},
        NotificationCase{R"({"title":"Done","body":null})", core::NativeNotificationInput{"Done", std::nullopt}, ""},
        NotificationCase{R"({"title":"  Done ","body":" b ","x":[1]})", core::NativeNotificationInput{"  Done ", " b "},
                         ""},
        NotificationCase{R"(["Done",null])", core::NativeNotificationInput{"Done", std::nullopt}, ""},
        NotificationCase{R"(["Done","Body"])", core::NativeNotificationInput{"Done", "Body"}, ""},
        NotificationCase{R"({"body":"b"})", std::nullopt, "missing field `title`"},
        NotificationCase{R"({"title":5})", std::nullopt, "invalid type: integer `5`, expected a string"},
        NotificationCase{R"({"title":"t","body":false})", std::nullopt,
                         "invalid type: boolean `false`, expected a string"},
        NotificationCase{R"(["Done"])", std::nullopt,
                         "invalid length 1, expected struct NativeNotificationInput with 2 elements"},
        NotificationCase{R"([])", std::nullopt,
                         "invalid length 0, expected struct NativeNotificationInput with 2 elements"},
        NotificationCase{R"([null,"b"])", std::nullopt, "invalid type: unit value, expected a string"},
        NotificationCase{R"(["t",{}])", std::nullopt, "invalid type: map, expected a string"},
        NotificationCase{R"(["t","b","c"])", std::nullopt, "invalid length 3, expected fewer elements in array"},
        NotificationCase{R"("Done")", std::nullopt,
                         R"(invalid type: string "Done", expected struct NativeNotificationInput)"}));

TEST(ReplyRecordWriting, KeysInDeclarationOrderAndAbsentOptionalsAsNull) {
  // Absent optionals are written as null, and the quote and newline are escaped in the output.
  EXPECT_EQ(core::boot_connect_result_to_json({true, std::nullopt}), R"({"ok":true,"error":null})");
  EXPECT_EQ(core::boot_connect_result_to_json({false, "Say \"hi\"\n"}), R"({"ok":false,"error":"Say \"hi\"\n"})");

  EXPECT_EQ(
      core::update_info_to_json({false, "0.1.0", std::nullopt, std::nullopt, std::nullopt, false}),
      R"({"available":false,"currentVersion":"0.1.0","version":null,"notes":null,"pubDate":null,"configured":false})");
  // pubDate is copied through as the given string, without being parsed or reformatted.
  EXPECT_EQ(core::update_info_to_json({true, "0.1.0", "0.2.0", "Fixes", "2025-01-31 9:05:00.0 +00:00:00", true}),
            R"({"available":true,"currentVersion":"0.1.0","version":"0.2.0","notes":"Fixes",)"
            R"("pubDate":"2025-01-31 9:05:00.0 +00:00:00","configured":true})");

  EXPECT_EQ(core::desktop_info_to_json({"0.1.0", "windows", "x86_64", "https://ovix.app", false, "window-3"}),
            R"({"version":"0.1.0","os":"windows","arch":"x86_64","appOrigin":"https://ovix.app",)"
            R"("isDev":false,"windowLabel":"window-3"})");
}

}  // namespace
}  // namespace ovix::core
