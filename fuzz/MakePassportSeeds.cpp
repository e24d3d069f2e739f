// Writes the seed corpus of the passport files fuzzer into the folder named on the command line:
// the files of a virtual passport (EF.COM, DG1, DG2, EF.SOD) and its LDS security object.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/nfcpassport/SecurityObject.hpp"
#include "platform/nfcpassport/Tlv.hpp"
#include "platform/nfcpassport/VirtualPassport.hpp"

int main(int argc, char** argv) {
  using namespace nfcpassport;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
    return 2;
  }
  std::filesystem::path folder(argv[1]);
  std::filesystem::create_directories(folder);
  auto write = [&](const std::string& name, const Bytes& bytes) {
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };

  PassportDetails details;
  details.surname = "Eriksson";
  details.givenNames = "Anna Maria";
  details.documentNumber = "D23145890734";
  details.dateOfBirth = "740812";
  details.sex = "F";
  details.dateOfExpiry = "120415";
  details.faceJpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0xFF, 0xD9};
  auto passport = VirtualPassport::issue(details);
  for (const auto& [id, file] : passport->files()) write(nameOf(id), file);
  if (auto content = sod::readUnverified(passport->files().at(DataGroupId::SOD))) {
    write("LDSSecurityObject", sod::encodeLdsSecurityObject(*content));
  }
  return 0;
}
