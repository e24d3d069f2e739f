// Checks of what a process starts with. State that lives as long as the process (the main bundle,
// the shared application) carries what earlier tests of the same program left in it; the checks run
// in a process of their own, started afresh as a death test's child is, which runs only this test.
#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace testsupport {

template <class Checks>
void expectInFreshProcess(Checks checks) {
  EXPECT_EXIT(
      {
        // The child reports nothing of its own: its failures reach the parent as its error output.
        ::testing::TestPartResultArray results;
        {
          ::testing::ScopedFakeTestPartResultReporter reporter(&results);
          checks();
        }
        bool failed = false;
        for (int i = 0; i < results.size(); ++i) {
          const auto& result = results.GetTestPartResult(i);
          if (!result.failed()) continue;
          failed = true;
          std::fprintf(stderr, "%s:%d: %s\n", result.file_name() ? result.file_name() : "?",
                       result.line_number(), result.message());
        }
        std::fflush(stderr);
        std::_Exit(failed ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace testsupport
