// The second start's message to the running instance: any local process may write it, so each
// field is read with its type checked and a bad message is a failure, never a crash.
#include <gtest/gtest.h>

#include "platform/handover.h"

namespace ovix::platform {
namespace {

TEST(Handover, ReadsWhatASecondStartWrites) {
  const Handover sent{{"ovix-desktop", "ovix://library/item?tab=2", "ünïcode"}, "/home/someone"};
  auto read = decode_handover(encode_handover(sent));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, sent);

  auto without_folder = decode_handover(R"({"args":["prog"]})");
  ASSERT_TRUE(without_folder);
  EXPECT_EQ(without_folder->cwd, std::filesystem::path("/"));
}

TEST(Handover, RefusesMalformedMessages) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "the hand-over message is not JSON"},
      {R"({"args":["prog"])", "the hand-over message is not JSON"},
      {R"(["prog"])", "the hand-over message is not an object"},
      {R"({})", "the hand-over message has no argument list"},
      {R"({"args":"prog"})", "the hand-over message has no argument list"},
      {R"({"args":["prog",5]})", "an argument of the hand-over message is not text"},
      {R"({"args":["prog",null]})", "an argument of the hand-over message is not text"},
      {R"({"args":["prog"],"cwd":5})", "the hand-over message's working folder is not text"},
      {R"({"args":["prog"],"cwd":null})", "the hand-over message's working folder is not text"},
      {R"({"args":["prog"],"cwd":["/"]})", "the hand-over message's working folder is not text"},
  };
  for (const auto& c : cases) {
    auto read = decode_handover(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace ovix::platform
