// Test data of the passport reader tests, read from tests/platform/nfcpassport/data.
#pragma once

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace nfcpassport::testdata {

inline nlohmann::json appendixD() {
  const char* root = std::getenv("OVRA_TEST_SOURCE_DIR");
  std::string path = std::string(root ? root : ".") + "/tests/platform/nfcpassport/data/appendix-d.json";
  std::ifstream file(path);
  if (!file) throw std::runtime_error("missing test data " + path);
  return nlohmann::json::parse(file);
}

}  // namespace nfcpassport::testdata
