/*
 * Makes a uniquely named directory under the system's temporary path with mkdtemp, and removes it
 * recursively when the object is destroyed.
 */
#include "tests/support/TempDirectory.hpp"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace testsupport {

TempDirectory::TempDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ovra-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so pattern then holds the created name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary directory");
  path_ = pattern;
}

TempDirectory::~TempDirectory() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace testsupport
