// Checked file output: a write the disc refuses is an error naming the file, however the
// failure shows (at the write, in the stream's error flag, or only at the close).
#include "common/file.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

TEST(File, AFullDiscIsAnErrorThatNamesTheFile) {
  // /dev/full accepts the open and refuses every byte: a small write fails only when the
  // buffer is flushed at the close, a large one at the write itself.
  for (const std::size_t size : {std::size_t{10}, std::size_t{1} << 20}) {
    SCOPED_TRACE(size);
    try {
      velmora_tools::File f("/dev/full");
      f.put(std::string(size, 'x'));
      f.print("%d\n", 1);
      f.close();
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "write failed: /dev/full");
    }
  }
  EXPECT_THROW(velmora_tools::File("/no/such/folder/file.csv"), std::runtime_error);
}

}  // namespace
