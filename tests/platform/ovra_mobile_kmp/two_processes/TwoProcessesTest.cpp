/*
 * Runs the program named by OVRA_BACKUP_HELPER twice as separate processes that share only
 * directories: one backs up and prints the backup folder and identifier, the other restores that
 * folder with the same network directory and must print the same identifier and the stored record.
 * A third run against a fresh network directory must exit with 1.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TempDirectory.hpp"

namespace {

namespace fs = std::filesystem;

struct HelperRun {
  int status = -1;
  std::vector<std::string> lines;  // what it printed on standard output
};

// Single-quotes text for the shell and turns each embedded quote into '\'', so it's becomes
// 'it'\''s' and reaches the helper unchanged.
std::string quoted(const std::string& text) {
  std::string result = "'";
  for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return result + "'";
}

// Runs the helper as a process of its own and waits for it.
HelperRun helper(const std::vector<std::string>& arguments) {
  std::string command = quoted(OVRA_BACKUP_HELPER);
  for (const auto& argument : arguments) command += " " + quoted(argument);
  HelperRun run;
  FILE* output = ::popen(command.c_str(), "r");
  if (!output) return run;
  std::string line;
  // Splits the output at newlines; text after the last newline is dropped, which is harmless
  // because the helper ends every line it prints with one.
  for (int c; (c = std::fgetc(output)) != EOF;) {
    if (c == '\n') {
      run.lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  int status = ::pclose(output);
  // A process ended by a signal reports -1, as does a failed popen through the default status.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(TwoProcesses, ABackupMadeInOneProcessRestoresInAnother) {
  testsupport::TempDirectory root;
  const std::string network = (root / "network").string();
  HelperRun made = helper({"backup", network, (root / "alice").string(), (root / "backups").string()});
  ASSERT_EQ(0, made.status);
  ASSERT_EQ(2u, made.lines.size());
  ASSERT_TRUE(fs::is_directory(made.lines[0])) << made.lines[0];

  HelperRun restored = helper({"restore", network, (root / "device").string(), made.lines[0]});
  ASSERT_EQ(0, restored.status);
  EXPECT_EQ((std::vector<std::string>{made.lines[1], "alice@example.org"}), restored.lines);

  // With a network that keeps nothing across processes the shares are gone.
  HelperRun forgotten =
      helper({"restore", (root / "other-network").string(), (root / "other-device").string(), made.lines[0]});
  EXPECT_EQ(1, forgotten.status);
}

}  // namespace
