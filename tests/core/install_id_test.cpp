/*
 * Tests for load_or_create_install_id and InstallIdCell, with each case using a fresh data folder
 * under the simulated platform root. A stored id is read from kInstallIdFile, trimmed and
 * lowercased. Content that is not a valid version 4, variant 1 id is replaced by a newly generated
 * id, which is written back. No id is returned when the folder is missing, cannot be created, or
 * randomness fails. The cell keeps the first outcome, success or failure, for later calls.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/files.h"
#include "core/install_id.h"
#include "platform/random.h"
#include "platform/sim/sim_platform.h"

namespace ovix::core {
namespace {
namespace fs = std::filesystem;

using ovix::testing::read_all;

class InstallIdTest : public ::testing::Test {
 protected:
  // The folder must exist before write runs, because an ofstream into a missing folder fails
  // without any error.
  void SetUp() override { fs::create_directories(dir); }
  // Binary mode keeps bytes such as "\r\n" exactly as given, so the trimming cases see them
  // unchanged.
  void write(const std::string& text) { std::ofstream(dir / kInstallIdFile, std::ios::binary) << text; }

  platform::sim::SimPlatform sim;
  platform::SystemRandom random;
  fs::path dir = sim.root() / "data";
};

TEST_F(InstallIdTest, ValidFileIsUsedNormalisedButNotRewritten) {
  // The stored text has leading spaces, uppercase hex and a CRLF, so this one value covers
  // trimming, lowercasing and line-end removal.
  const std::string stored = "  3F2504E0-4F89-41D3-9A0C-0305E82C3301\r\n";
  write(stored);
  EXPECT_EQ(load_or_create_install_id(dir, random), "3f2504e0-4f89-41d3-9a0c-0305e82c3301");
  // A valid id is only normalised in memory; the file keeps its original bytes.
  EXPECT_EQ(read_all(dir / kInstallIdFile), stored);
}

TEST_F(InstallIdTest, InvalidContentIsReplacedByANewId) {
  const char* bad[] = {
      "3f2504e0-4f89-11d3-9a0c-0305e82c3301",  // version 1
      "3f2504e0-4f89-41d3-ca0c-0305e82c3301",  // variant outside 8, 9, a, b
      "3f2504e04f8941d39a0c0305e82c3301",      // no hyphens
      "3f2504e0-4f89-41d3-9a0c-0305e82c330g",  // not hex
      "",
      "\xFF\xFE",
  };
  for (const char* content : bad) {
    write(content);
    auto id = load_or_create_install_id(dir, random);
    ASSERT_TRUE(id) << content;
    EXPECT_TRUE(is_valid_install_id(*id)) << *id;
    // The replacement is written as exactly the id, with no newline or padding around it.
    EXPECT_EQ(read_all(dir / kInstallIdFile), *id);
  }
}

TEST_F(InstallIdTest, NewIdsAreVersion4Variant1AndFilled36Characters) {
  for (int i = 0; i < 20; ++i) {
    fs::remove(dir / kInstallIdFile);
    auto id = load_or_create_install_id(dir, random);
    ASSERT_TRUE(id);
    // Each of the four hyphens sits at a fixed index: 8+1+4+1 puts the version digit at index 14,
    // and 14+4+1 puts the variant digit at index 19.
    ASSERT_EQ(id->size(), 36u);
    EXPECT_EQ((*id)[14], '4');
    EXPECT_NE(std::string("89ab").find((*id)[19]), std::string::npos);
    EXPECT_EQ(read_all(dir / kInstallIdFile).size(), 36u);
  }
}

TEST_F(InstallIdTest, NoIdWithoutAWritableFolder) {
  // A plain file named like a folder means the data folder beneath it can never be created.
  std::ofstream(sim.root() / "not-a-folder") << "x";
  EXPECT_FALSE(load_or_create_install_id(sim.root() / "not-a-folder" / "data", random));
  EXPECT_FALSE(load_or_create_install_id(std::nullopt, random));
  platform::sim::SimRandom broken;
  broken.fail_with("no entropy");
  fs::remove(dir / kInstallIdFile);
  // The file was removed, so a new id is required, and the failing random source has to surface as
  // no id.
  EXPECT_FALSE(load_or_create_install_id(dir, broken));
}

TEST_F(InstallIdTest, TheCellDeterminesTheIdOncePerProcess) {
  InstallIdCell cell;
  auto first = cell.get_or_init(dir, random);
  ASSERT_TRUE(first);
  fs::remove(dir / kInstallIdFile);
  // The cell returns its cached id even though the file is gone, and it does not write the file
  // again.
  EXPECT_EQ(cell.get_or_init(dir, random), first);
  EXPECT_FALSE(fs::exists(dir / kInstallIdFile));

  InstallIdCell failed;
  EXPECT_FALSE(failed.get_or_init(std::nullopt, random));
  EXPECT_FALSE(failed.get_or_init(dir, random));  // none stays none for the run
}

}  // namespace
}  // namespace ovix::core
