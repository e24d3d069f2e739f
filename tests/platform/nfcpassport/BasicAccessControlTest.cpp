// The worked example of Basic Access Control and secure messaging, reproduced byte for byte on
// both sides (reader and chip).
#include <gtest/gtest.h>

#include "platform/nfcpassport/BasicAccessControl.hpp"
#include "platform/nfcpassport/Mrz.hpp"
#include "platform/nfcpassport/NFCPassportReaderError.hpp"
#include "platform/nfcpassport/SecureMessaging.hpp"
#include "tests/platform/nfcpassport/TestData.hpp"

namespace nfcpassport {
namespace {

// Reads a JSON string of hex digits into bytes.
Bytes hex(const nlohmann::json& value) { return fromHex(value.get<std::string>()); }

// Each test gets its own copy of the worked example. Members initialize in declaration order, so
// data must come before authentication, which is a reference into it, and before keys, which are
// derived from the first row's MRZ information.
class WorkedExample : public ::testing::Test {
 protected:
  nlohmann::json data = testdata::appendixD();
  const nlohmann::json& authentication = data["mutual_authentication"];
  bac::DocumentKeys keys =
      bac::documentKeys(data["mrz_information"][0]["mrz_information"].get<std::string>());
};

TEST_F(WorkedExample, MrzInformationCarriesTheCheckDigits) {
  // Each row gives a document number, birth date and expiry date with the expected string
  // including check digits. SCOPED_TRACE prints the row on failure.
  for (const auto& row : data["mrz_information"]) {
    SCOPED_TRACE(row.dump());
    EXPECT_EQ(
        mrzInformation(row["document_number"].get<std::string>(), row["date_of_birth"].get<std::string>(),
                       row["date_of_expiry"].get<std::string>()),
        row["mrz_information"].get<std::string>());
  }
  // The lowercase 'c' is the only difference from a valid number, and it makes the call return no
  // MRZ information.
  EXPECT_EQ(mrzInformation("L898902c<", "690806", "940623"), std::nullopt);
}

TEST_F(WorkedExample, DocumentKeysComeFromTheMrzInformation) {
  // The seed, encryption key and MAC key must all match the example in hex.
  EXPECT_EQ(toHex(keys.seed), data["document_keys"]["kseed"]);
  EXPECT_EQ(toHex(keys.encryption), data["document_keys"]["kenc"]);
  EXPECT_EQ(toHex(keys.mac), data["document_keys"]["kmac"]);
}

TEST_F(WorkedExample, ReaderAndChipAuthenticateEachOther) {
  Bytes rndIc = hex(authentication["rnd_ic"]), rndIfd = hex(authentication["rnd_ifd"]);
  Bytes kIfd = hex(authentication["k_ifd"]), kIc = hex(authentication["k_ic"]);

  // The reader's message is its cryptogram followed by its MAC, so it must equal e_ifd and m_ifd
  // joined. The chip's answer is checked the same way.
  Bytes readerData = bac::authenticationData(keys, rndIc, rndIfd, kIfd);
  EXPECT_EQ(toHex(readerData),
            authentication["e_ifd"].get<std::string>() + authentication["m_ifd"].get<std::string>());

  // answerReader takes the chip's side. It checks the reader's message and, on success, returns
  // both its answer and its own session keys.
  auto chip = bac::answerReader(keys, readerData, rndIc, kIc);
  ASSERT_TRUE(chip);
  EXPECT_EQ(toHex(chip->answer),
            authentication["e_ic"].get<std::string>() + authentication["m_ic"].get<std::string>());

  auto session = bac::acceptChipAnswer(keys, chip->answer, rndIc, rndIfd, kIfd);
  ASSERT_TRUE(session);
  // Reader and chip must derive the same session encryption key, MAC key and send sequence
  // counter, or secure messaging between them could not match.
  for (const auto* side : {&*session, &chip->session}) {
    EXPECT_EQ(toHex(side->encryption), authentication["ks_enc"]);
    EXPECT_EQ(toHex(side->mac), authentication["ks_mac"]);
    EXPECT_EQ(toHex(side->sendSequenceCounter), authentication["ssc"]);
  }
}

TEST_F(WorkedExample, AuthenticationFailsOnAnyWrongPart) {
  Bytes rndIc = hex(authentication["rnd_ic"]), rndIfd = hex(authentication["rnd_ifd"]);
  Bytes kIfd = hex(authentication["k_ifd"]), kIc = hex(authentication["k_ic"]);
  Bytes readerData = bac::authenticationData(keys, rndIc, rndIfd, kIfd);
  Bytes chipAnswer = hex(authentication["e_ic"]);
  Bytes chipMac = hex(authentication["m_ic"]);
  // The chip's answer is assembled from the example's cryptogram and MAC, so the reader-side
  // checks below run without calling answerReader.
  chipAnswer.insert(chipAnswer.end(), chipMac.begin(), chipMac.end());

  // Keys from another MRZ information string, one flipped byte in the reader's message, and one
  // flipped bit in the chip's challenge each make an input that must be refused.
  auto otherKeys = bac::documentKeys("L898902C<369080619406235");
  Bytes flippedCryptogram = readerData;
  flippedCryptogram[3] ^= 0x01;
  Bytes otherChallenge = rndIc;
  otherChallenge[0] ^= 0x01;

  EXPECT_FALSE(bac::answerReader(otherKeys, readerData, rndIc, kIc)) << "another MRZ key";
  EXPECT_FALSE(bac::answerReader(keys, flippedCryptogram, rndIc, kIc)) << "a changed cryptogram";
  EXPECT_FALSE(bac::answerReader(keys, readerData, otherChallenge, kIc)) << "another challenge";
  // A reader message one byte short must also be refused.
  EXPECT_FALSE(bac::answerReader(keys, Bytes(readerData.begin(), readerData.end() - 1), rndIc, kIc))
      << "short";
  // A challenge other than the one inside the answer makes the reader refuse it. Checking an
  // answer made with the right keys against other keys fails on the chip's MAC.
  EXPECT_FALSE(bac::acceptChipAnswer(keys, chipAnswer, otherChallenge, rndIfd, kIfd)) << "chip's RND.IC";
  EXPECT_FALSE(bac::acceptChipAnswer(otherKeys, chipAnswer, rndIc, rndIfd, kIfd)) << "chip MAC";
}

TEST_F(WorkedExample, SecureMessagingMatchesEveryProtectedPair) {
  bac::SessionKeys session{hex(authentication["ks_enc"]), hex(authentication["ks_mac"]),
                           hex(authentication["ssc"])};
  // Reader and chip each keep their own state, and each call moves that side's state on. Every
  // pair goes through protect, unprotectCommand, protectResponse and unprotect, so both sides stay
  // in step and the pairs must run in the order the data lists them.
  SecureMessaging reader(session), chip(session);
  for (const auto& pair : data["secure_messaging"]) {
    SCOPED_TRACE(pair["name"].get<std::string>());
    auto plain = CommandApdu::parse(hex(pair["plain"]));
    ASSERT_TRUE(plain);
    Bytes protectedCommand = reader.protect(*plain);
    EXPECT_EQ(toHex(protectedCommand), pair["protected"]);

    auto received = chip.unprotectCommand(protectedCommand);
    ASSERT_TRUE(received);
    // The chip must recover exactly the plain command, compared by its encoding.
    EXPECT_EQ(received->encode(), plain->encode());
    ResponseApdu answer{hex(pair["data"]), 0x90, 0x00};
    // The chip protects a response with status 90 00, given the instruction byte of the plain
    // command.
    Bytes protectedResponse = chip.protectResponse(answer, plain->ins);
    EXPECT_EQ(toHex(protectedResponse), pair["response"]);

    auto response = reader.unprotect(protectedResponse);
    EXPECT_EQ(toHex(response.data), pair["data"]);
    EXPECT_EQ(toHex(Bytes{response.sw1, response.sw2}), pair["sw"]);
  }
}

TEST_F(WorkedExample, ReaderRejectsAlteredOrIncompleteResponses) {
  bac::SessionKeys session{hex(authentication["ks_enc"]), hex(authentication["ks_mac"]),
                           hex(authentication["ssc"])};
  // Pair 1's response, and each altered copy of it, must be judged by a reader in the state that
  // response was made for.
  const auto& pair = data["secure_messaging"][1];
  Bytes response = hex(pair["response"]);
  Bytes flippedData = response;
  flippedData[4] ^= 0x01;
  Bytes flippedMac = response;
  flippedMac[response.size() - 4] ^= 0x01;
  // Cutting 12 bytes off the end and putting 90 00 back leaves a response with a status but no MAC
  // object.
  Bytes withoutMac(response.begin(), response.end() - 12);
  withoutMac.insert(withoutMac.end(), {0x90, 0x00});
  Bytes statusOnlySuccess{0x90, 0x00};
  // Keeping only the first six bytes, then a status, cuts the first object short.
  Bytes cutObject(response.begin(), response.begin() + 6);
  cutObject.insert(cutObject.end(), {0x90, 0x00});

  using Case = NFCPassportReaderError::Case;
  struct Row {
    const char* name;
    Bytes response;
    Case expected;
  } rows[] = {
      {"encrypted data changed", flippedData, Case::invalidResponseChecksum},
      {"MAC changed", flippedMac, Case::invalidResponseChecksum},
      {"MAC object missing", withoutMac, Case::missingMandatoryFields},
      {"success without objects", statusOnlySuccess, Case::missingMandatoryFields},
      {"object cut off", cutObject, Case::invalidResponse},
      {"no status words", Bytes{0x90}, Case::invalidResponse},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh reader replays the first exchange and protects pair 1's command, so its state is the
    // one pair 1's response was made for.
    SecureMessaging reader(session);
    reader.protect(*CommandApdu::parse(hex(data["secure_messaging"][0]["plain"])));
    reader.unprotect(hex(data["secure_messaging"][0]["response"]));
    reader.protect(*CommandApdu::parse(hex(pair["plain"])));
    try {
      reader.unprotect(row.response);
      // Reaching this line means unprotect returned normally, but every row must throw.
      ADD_FAILURE() << "accepted";
    } catch (const NFCPassportReaderError& error) {
      // Only the error's case is compared, not its payload, and description() is printed on a
      // mismatch.
      EXPECT_EQ(error.caseWithoutPayload(), row.expected) << error.description();
    }
  }
}

}  // namespace
}  // namespace nfcpassport
