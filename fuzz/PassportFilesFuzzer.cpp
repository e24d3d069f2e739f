// Feeds arbitrary bytes to every parser of what a passport chip or a verification request delivers:
// EF.COM, DG1 and its MRZ, DG2's face record, the LDS security object, and EF.SOD through passive
// authentication against the test country signing CA. Whatever the bytes are, each parser answers
// (a value or a rejection) without reading out of bounds; the sanitizers catch the rest.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/nfcpassport/LogicalDataStructure.hpp"
#include "platform/nfcpassport/Mrz.hpp"
#include "platform/nfcpassport/SecurityObject.hpp"
#include "platform/nfcpassport/VirtualPassport.hpp"

namespace {

[[noreturn]] void violated(const char* what) {
  std::fprintf(stderr, "passport parser invariant broken: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nfcpassport;
  static const std::vector<Bytes> trusted{testCountrySigningCertificate()};
  ByteView input(data, size);

  if (auto com = lds::parseCom(input)) {
    for (auto id : com->dataGroups) {
      if (id == DataGroupId::COM || id == DataGroupId::SOD)
        violated("EF.COM lists a file that is no data group");
    }
  }
  if (auto mrz = lds::parseDG1(input)) {
    if (auto td3 = TD3::parse(*mrz); td3 && TD3::parse(td3->compose()) == std::nullopt) {
      violated("a parsed MRZ does not compose to a parsable one");
    }
  }
  if (auto face = lds::parseDG2(input); face && (face->empty() || face->size() > size)) {
    violated("DG2's face lies outside the file");
  }
  sod::parseLdsSecurityObject(input);
  auto unverified = sod::readUnverified(input);
  auto verification = sod::verify(input, {{1, Bytes(input.begin(), input.end())}}, trusted);
  if (verification.passed() && !unverified) violated("a security object passes that cannot be read");
  return 0;
}
