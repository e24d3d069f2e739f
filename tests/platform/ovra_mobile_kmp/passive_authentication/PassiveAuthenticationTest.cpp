// The network's passport verifier: genuine chip data is verified, everything else rejected, and
// development mode verifies all.
#include <gtest/gtest.h>

#include "platform/nfcpassport/LogicalDataStructure.hpp"
#include "platform/nfcpassport/Testing.hpp"
#include "platform/nfcpassport/VirtualPassport.hpp"
#include "platform/ovra_mobile_kmp/ByteArray.hpp"
#include "platform/ovra_mobile_kmp/Jpeg.hpp"
#include "platform/ovra_mobile_kmp/PassiveAuthentication.hpp"

namespace ovra_mobile_kmp::passport {
namespace {

using nfcpassport::DataGroupId;
using nfcpassport::VirtualPassport;
using Bytes = std::vector<std::uint8_t>;

// Wraps raw bytes in a DataObject with only its data set, the form each named entry of Proofs
// takes.
std::shared_ptr<DataObject> proof(const Bytes& bytes) {
  auto object = std::make_shared<DataObject>();
  object->setData(toByteArray(bytes));
  return object;
}

// Each test gets a freshly issued virtual passport and the certificates trusted in the review
// environment, which the first test shows is the test country signing certificate alone.
class PassiveAuthentication : public ::testing::Test {
 protected:
  // The first test installs the test authority for production, a setting that
  // trustedCountrySigningCertificates reads back; resetting it to empty keeps it from reaching
  // later tests.
  void TearDown() override { setProductionCountrySigningCertificates({}); }

  // faceSize sets the face image stored in DG2, so a passport issued with another size has a
  // different DG2.
  static std::shared_ptr<const VirtualPassport> issue(int faceSize = 16) {
    nfcpassport::PassportDetails details;
    details.surname = "Mustermann";
    details.givenNames = "Erika";
    details.documentNumber = "C01X00T47";
    details.dateOfBirth = "640812";
    details.sex = "F";
    details.dateOfExpiry = "341031";
    details.faceJpeg = jpeg::encodeGrey(faceSize, faceSize);
    return VirtualPassport::issue(details);
  }

  // The four entries verifyProofs reads, taken from the passport's files; the default selfie is a
  // 32 by 24 grey JPEG.
  static Proofs proofsOf(const VirtualPassport& passport, Bytes selfie = jpeg::encodeGrey(32, 24)) {
    return {{"sod", proof(passport.files().at(DataGroupId::SOD))},
            {"dg1", proof(passport.files().at(DataGroupId::DG1))},
            {"dg2", proof(passport.files().at(DataGroupId::DG2))},
            {"selfie_image", proof(selfie)}};
  }

  std::shared_ptr<const VirtualPassport> passport = issue();
  std::vector<Certificate> testAuthority = trustedCountrySigningCertificates(Environment::review);
};

TEST_F(PassiveAuthentication, TheTestAuthorityIsTrustedOutsideProduction) {
  for (auto environment : {Environment::review, Environment::staging, Environment::sandbox}) {
    EXPECT_EQ(trustedCountrySigningCertificates(environment),
              std::vector<Certificate>{nfcpassport::testCountrySigningCertificate()});
  }
  // Production trusts nothing until certificates are installed, so genuine data is rejected there.
  EXPECT_TRUE(trustedCountrySigningCertificates(Environment::production).empty());

  EXPECT_EQ(
      verifyProofs(proofsOf(*passport), trustedCountrySigningCertificates(Environment::production), false),
      ResponseStatus::rejected);
  setProductionCountrySigningCertificates(testAuthority);
  EXPECT_EQ(
      verifyProofs(proofsOf(*passport), trustedCountrySigningCertificates(Environment::production), false),
      ResponseStatus::verified);
}

TEST_F(PassiveAuthentication, OnlyGenuineChipDataWithAJpegSelfieIsVerified) {
  // One-byte chip files beside a real JPEG selfie, so the rejection has to come from the chip
  // data.
  Proofs placeholders{{"sod", proof({0})},
                      {"dg1", proof({0})},
                      {"dg2", proof({0})},
                      {"selfie_image", proof(jpeg::encodeGrey(8, 8))}};
  auto otherPassport = issue(20);
  auto swapped = proofsOf(*passport);
  // The other passport differs only through its 20-pixel face, and its DG2 sits inside this
  // passport's otherwise genuine set.
  swapped["dg2"] = proof(otherPassport->files().at(DataGroupId::DG2));
  std::string badMrz = passport->mrz();
  // 44 + 43 is index 87; swapping '0' and '1' changes that digit whatever it was.
  badMrz[44 + 43] = badMrz[44 + 43] == '0' ? '1' : '0';  // the composite check digit
  // Re-signing keeps the signature valid, as the row for an unchanged re-signed DG1 shows, so the
  // rejection has to come from the MRZ itself.
  auto badCheckDigit =
      nfcpassport::testing::withFileSigned(*passport, DataGroupId::DG1, nfcpassport::lds::buildDG1(badMrz));
  // A DG1 whose content is only five characters, far short of an MRZ.
  auto notAnMrz =
      nfcpassport::testing::withFileSigned(*passport, DataGroupId::DG1, nfcpassport::lds::buildDG1("P<UTO"));
  auto withoutSelfie = proofsOf(*passport);
  withoutSelfie.erase("selfie_image");
  auto withNullProof = proofsOf(*passport);
  withNullProof["sod"] = nullptr;

  struct Row {
    const char* name;
    Proofs proofs;
    ResponseStatus expected;
  };
  // Every row but the first two must be rejected; the second shows that re-signing alone is
  // accepted, which gives the signed-but-wrong rows their meaning.
  const Row rows[] = {
      {"genuine", proofsOf(*passport), ResponseStatus::verified},
      {"a re-signed DG1 with a valid MRZ",
       proofsOf(*nfcpassport::testing::withFileSigned(*passport, DataGroupId::DG1,
                                                      passport->files().at(DataGroupId::DG1))),
       ResponseStatus::verified},
      {"one-byte placeholders", placeholders, ResponseStatus::rejected},
      {"DG1 altered after signing",
       proofsOf(*nfcpassport::testing::withAlteredFile(*passport, DataGroupId::DG1)),
       ResponseStatus::rejected},
      {"DG2 altered after signing",
       proofsOf(*nfcpassport::testing::withAlteredFile(*passport, DataGroupId::DG2)),
       ResponseStatus::rejected},
      {"SOD altered", proofsOf(*nfcpassport::testing::withAlteredFile(*passport, DataGroupId::SOD)),
       ResponseStatus::rejected},
      {"DG2 of another passport", swapped, ResponseStatus::rejected},
      {"signed MRZ with a wrong check digit", proofsOf(*badCheckDigit), ResponseStatus::rejected},
      {"signed DG1 without an MRZ", proofsOf(*notAnMrz), ResponseStatus::rejected},
      {"selfie not a JPEG", proofsOf(*passport, Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}),
       ResponseStatus::rejected},
      {"no selfie", withoutSelfie, ResponseStatus::rejected},
      {"a null proof", withNullProof, ResponseStatus::rejected},
      {"no proofs", Proofs{}, ResponseStatus::rejected},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(verifyProofs(row.proofs, testAuthority, false), row.expected);
  }
  // Development mode with no certificates verifies every row, even an empty set and a null proof.
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("development mode: ") + row.name);
    EXPECT_EQ(verifyProofs(row.proofs, {}, true), ResponseStatus::verified);
  }
}

}  // namespace
}  // namespace ovra_mobile_kmp::passport
