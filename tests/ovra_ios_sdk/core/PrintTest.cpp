/*
 * Tests that print keeps each line whole under concurrent callers and that the innermost console
 * capture takes the lines. It also checks that preconditionFailure writes one fatal line and
 * aborts, and the text forms that text::describe and text::objectDescription give for optionals,
 * booleans, doubles and objects.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ovra_ios_sdk/core/Print.hpp"
#include "platform/foundation/Console.hpp"
#include "platform/foundation/Testing.hpp"

namespace ovra {
namespace {

TEST(Print, LinesFromManyThreadsAreCapturedWhole) {
  foundation::testing::ConsoleCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      // 8 threads × 100 lines gives 800; if any line had been split or merged with another, the
      // count or the "thread " prefix check would fail.
      for (int i = 0; i < 100; ++i) print("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  }
  for (auto& thread : threads) thread.join();
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 800u);
  for (const auto& line : lines) EXPECT_EQ(line.rfind("thread ", 0), 0u) << line;
}

TEST(Print, NestedCaptureTakesTheLines) {
  foundation::testing::ConsoleCapture outer;
  print("first");
  {
    // While the inner capture exists it takes the lines, so "second" never reaches the outer one;
    // after it is destroyed the outer one resumes with "third".
    foundation::testing::ConsoleCapture inner;
    print("second");
    EXPECT_EQ(inner.text(), "second\n");
  }
  print("third");
  EXPECT_EQ(outer.lines(), (std::vector<std::string>{"first", "third"}));
}

TEST(PreconditionFailure, WritesFatalErrorAndAborts) {
  // The anchored pattern requires the whole of the error output to be this one line.
  EXPECT_DEATH(preconditionFailure("type is required"), "^Fatal error: type is required\n$");
}

TEST(TextForms, OptionalTextIsQuotedAndEscapedAsTheOptionalFormIs) {
  struct Case {
    std::string value;
    const char* expected;
  } cases[] = {
      {"a\"b", R"(Optional("a\"b"))"},
      {"back\\slash", R"(Optional("back\\slash"))"},
      {"line\nbreak\ttab\rreturn", R"(Optional("line\nbreak\ttab\rreturn"))"},
      {std::string("nul\0end", 7), R"(Optional("nul\0end"))"},
      {"\x1b[31m\x7f", R"(Optional("\u{1B}[31m\u{7F}"))"},
      {"it's caf\xc3\xa9", "Optional(\"it's caf\xc3\xa9\")"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(text::describe(std::optional<std::string>(c.value)), c.expected) << c.expected;
}

TEST(TextForms, OptionalsDoublesBooleansObjects) {
  EXPECT_EQ(text::describe(std::optional<std::string>("ABC")), "Optional(\"ABC\")");
  EXPECT_EQ(text::describe(std::optional<std::string>()), "nil");
  EXPECT_EQ(text::describe(true), "true");
  EXPECT_EQ(text::describe(false), "false");
  struct Case {
    double value;
    const char* expected;
  } doubles[] = {
      {0.0, "0.0"},
      {1.0, "1.0"},
      {-2.0, "-2.0"},
      {0.1, "0.1"},
      {1.5, "1.5"},
      {-12.25, "-12.25"},
      {0.30000000000000004, "0.30000000000000004"},
      {1e16, "1e+16"},
      {1.5e-05, "1.5e-05"},
      {123456789.0, "123456789.0"},
      {0.0001, "0.0001"},
  };
  for (const auto& c : doubles) EXPECT_EQ(text::describe(c.value), c.expected) << c.expected;
  EXPECT_EQ(text::describe(std::optional<double>(2.0)), "Optional(2.0)");
  int object = 0;
  // The form is "<ovra_ios_sdk.NAME: 0x…>" with the object's address, so only the prefix and the
  // closing bracket can be checked.
  auto description = text::objectDescription("LivenessCheck", &object);
  EXPECT_EQ(description.rfind("<ovra_ios_sdk.LivenessCheck: 0x", 0), 0u);
  EXPECT_EQ(description.back(), '>');
}

}  // namespace
}  // namespace ovra
