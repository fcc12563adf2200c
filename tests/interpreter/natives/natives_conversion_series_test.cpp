// to-local-file/full against a known current folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "interpreter/evaluation_fixture.hpp"

namespace tav {
namespace {

// Runs every case with the process's working folder set to /tmp, so the full paths that
// to-local-file/full builds from the current folder can be written out as fixed strings.
class ConversionNatives : public testing::evaluation {
 protected:
  // The folder in use is saved before the change so TearDown can go back to it. An ASSERT failing
  // here stops the test before any case runs.
  void SetUp() override {
    evaluation::SetUp();
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir("/tmp"), 0);
  }
  void TearDown() override {
    // This uses EXPECT rather than ASSERT, so the base TearDown below still runs when the folder
    // cannot be restored.
    EXPECT_EQ(chdir(saved), 0);
    evaluation::TearDown();
  }
  char saved[PATH_MAX]{};
};

// A relative file such as %x/y gets /tmp/ put in front of it, an absolute %/x is left as it is,
// and a string is accepted too. Plain to-local-file keeps a relative path relative.
TEST_F(ConversionNatives, ToLocalFileFullPrefixesTheCurrentFolderToRelativePaths) {
  expect_results({
      {"to-local-file/full %a.txt", "\"/tmp/a.txt\""},
      {"to-local-file/full %x/y", "\"/tmp/x/y\""},
      {"to-local-file/full %/x", "\"/x\""},
      {"to-local-file/full \"b\"", "\"/tmp/b\""},
      {"to-local-file %a.txt", "\"a.txt\""},
  });
}

}  // namespace
}  // namespace tav
