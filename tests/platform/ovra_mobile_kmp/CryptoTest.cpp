#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/ovra_mobile_kmp/Crypto.hpp"

namespace ovra_mobile_kmp::crypto {
namespace {

bool isLowerHex(const std::string& text) {
  return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Sizes around the 32-byte pieces the digits are made in and the 512-byte refills of the stream.
TEST(StreamRandomHexTest, GivesTwoLowerCaseDigitsPerByte) {
  for (std::size_t bytes : {0u, 1u, 16u, 31u, 32u, 33u, 511u, 512u, 513u, 2000u}) {
    SCOPED_TRACE(bytes);
    std::string text = streamRandomHex(bytes);
    EXPECT_EQ(bytes * 2, text.size());
    EXPECT_TRUE(isLowerHex(text)) << text;
  }
}

// Identifiers taken on several threads at once, many per refill and across refills, never repeat;
// long ones are not mostly zeros.
TEST(StreamRandomHexTest, IdentifiersFromManyThreadsAreDistinct) {
  constexpr int threads = 4, perThread = 5000;
  std::vector<std::vector<std::string>> made(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&made, t] {
      for (int i = 0; i < perThread; ++i) made[static_cast<std::size_t>(t)].push_back(streamRandomHex(16));
    });
  }
  for (auto& worker : workers) worker.join();
  std::set<std::string> distinct;
  for (const auto& batch : made) distinct.insert(batch.begin(), batch.end());
  EXPECT_EQ(static_cast<std::size_t>(threads * perThread), distinct.size());

  std::string wide = streamRandomHex(4096);
  EXPECT_LT(std::count(wide.begin(), wide.end(), '0'), 4096 * 2 / 8);
}

// A forked child must not repeat what its parent hands out next from the same thread's stream.
TEST(StreamRandomHexTest, ForkedChildDoesNotRepeatTheParent) {
  streamRandomHex(16);  // the stream of this thread is keyed before the fork
  int pipeEnds[2];
  ASSERT_EQ(0, ::pipe(pipeEnds));
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string id = streamRandomHex(16);
    ssize_t written = ::write(pipeEnds[1], id.data(), id.size());
    ::_exit(written == static_cast<ssize_t>(id.size()) ? 0 : 1);
  }
  ::close(pipeEnds[1]);
  std::string parentId = streamRandomHex(16);
  std::string childId(32, '\0');
  std::size_t got = 0;
  while (got < childId.size()) {
    ssize_t count = ::read(pipeEnds[0], childId.data() + got, childId.size() - got);
    if (count <= 0) break;
    got += static_cast<std::size_t>(count);
  }
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(32u, got);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(parentId, childId);
}

}  // namespace
}  // namespace ovra_mobile_kmp::crypto
