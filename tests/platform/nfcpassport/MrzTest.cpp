// The TD3 machine-readable zone, the files built from it, and their parsers on broken input.
#include <gtest/gtest.h>

#include "platform/nfcpassport/LogicalDataStructure.hpp"
#include "platform/nfcpassport/Mrz.hpp"
#include "platform/nfcpassport/Tlv.hpp"

namespace nfcpassport {
namespace {

// The specimen data page of ICAO Doc 9303.
const std::string specimen =
    "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<"
    "L898902C36UTO7408122F1204159ZE184226B<<<<<10";

TEST(TD3, ReadsTheSpecimen) {
  // The two 44-character lines are joined by a newline here. The tests below pass the 88
  // characters run together, and parse takes both.
  auto mrz = TD3::parse(specimen.substr(0, 44) + "\n" + specimen.substr(44));
  ASSERT_TRUE(mrz);
  EXPECT_TRUE(mrz->checkDigitsValid);
  EXPECT_EQ(mrz->documentCode, "P<");
  EXPECT_EQ(mrz->issuingState, "UTO");
  EXPECT_EQ(mrz->surname, "ERIKSSON");
  EXPECT_EQ(mrz->givenNames, "ANNA MARIA");
  EXPECT_EQ(mrz->documentNumber, "L898902C3");
  EXPECT_EQ(mrz->nationality, "UTO");
  EXPECT_EQ(mrz->dateOfBirth, "740812");
  EXPECT_EQ(mrz->sex, "F");
  EXPECT_EQ(mrz->dateOfExpiry, "120415");
  EXPECT_EQ(mrz->optionalData, "ZE184226B");
  // compose gives back the exact 88 characters. accessKey is the document number, birth date and
  // expiry, each followed by its check digit: "L898902C3"+"6", "740812"+"2", "120415"+"9".
  EXPECT_EQ(mrz->compose(), specimen);
  EXPECT_EQ(mrz->accessKey(), "L898902C3674081221204159");
}

TEST(TD3, ComposesWhatItParses) {
  TD3 longNumber;
  longNumber.documentCode = "P<";
  longNumber.issuingState = "UTO";
  longNumber.surname = "o'Neil";
  longNumber.givenNames = "Mary Ann";
  longNumber.documentNumber = "D23145890734";
  longNumber.nationality = "UTO";
  longNumber.dateOfBirth = "340712";
  longNumber.sex = "<";
  longNumber.dateOfExpiry = "950712";

  // compose upper-cases the names and turns the apostrophe into a space, as "O NEIL" shows. A
  // document number longer than nine characters still comes back whole.
  auto parsed = TD3::parse(longNumber.compose());
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->checkDigitsValid);
  EXPECT_EQ(parsed->surname, "O NEIL");
  EXPECT_EQ(parsed->givenNames, "MARY ANN");
  EXPECT_EQ(parsed->documentNumber, "D23145890734");
  EXPECT_EQ(parsed->optionalData, "");
  // The whole twelve-character number plus its check digit makes this key 27 characters, where the
  // specimen's is 24.
  EXPECT_EQ(parsed->accessKey(), "D23145890734934071279507122");
}

TEST(TD3, FindsEveryWrongCheckDigitAndRejectsOtherForms) {
  struct Row {
    const char* name;
    std::size_t position;  // in the 88 characters
    char replacement;
  } wrongDigits[] = {
      {"document number", 44 + 9, '7'}, {"date of birth", 44 + 19, '3'}, {"date of expiry", 44 + 27, '0'},
      {"optional data", 44 + 42, '5'},  {"composite", 44 + 43, '1'},     {"a changed date", 44 + 13, '8'},
  };
  // Each row changes one character of the second line, so the MRZ still parses but
  // checkDigitsValid must be false. For "a changed date", position 44+13 is the first digit of the
  // birth date, which then no longer matches its check digit.
  for (const auto& row : wrongDigits) {
    SCOPED_TRACE(row.name);
    std::string text = specimen;
    text[row.position] = row.replacement;
    auto mrz = TD3::parse(text);
    ASSERT_TRUE(mrz);
    EXPECT_FALSE(mrz->checkDigitsValid);
  }
  // The broken forms are one character short, one character too many, a document code not starting
  // with 'P', and a lowercase letter in the second line. Each must give nullopt rather than a
  // record with failed check digits.
  for (std::string broken : {specimen.substr(1), specimen + "<", "V" + specimen.substr(1),
                             specimen.substr(0, 50) + "a" + specimen.substr(51)}) {
    EXPECT_EQ(TD3::parse(broken), std::nullopt) << broken;
  }
}

TEST(LogicalDataStructure, FilesRoundTripAndBrokenOnesAreRejected) {
  Bytes face{0xFF, 0xD8, 0x01, 0x02, 0xFF, 0xD9};
  // DG2 wraps the image bytes and gives them back unchanged. DG1 holds the MRZ text, and COM gives
  // the version "0107" and the group ids in the order given.
  Bytes dg2 = lds::buildDG2(face);
  EXPECT_EQ(lds::parseDG2(dg2), face);
  Bytes dg1 = lds::buildDG1(specimen);
  EXPECT_EQ(lds::parseDG1(dg1), specimen);
  auto com = lds::parseCom(lds::buildCom({DataGroupId::DG1, DataGroupId::DG2, DataGroupId::DG15}));
  ASSERT_TRUE(com);
  EXPECT_EQ(com->ldsVersion, "0107");
  EXPECT_EQ(com->dataGroups,
            (std::vector<DataGroupId>{DataGroupId::DG1, DataGroupId::DG2, DataGroupId::DG15}));

  // The face record claims a longer image than it holds.
  Bytes overlong = dg2;
  std::string header("FAC\0", 4);
  // Finds the face record by its "FAC\0" header, then overwrites the byte 16 past the header's
  // start so the stated image length exceeds the bytes present.
  auto record = std::search(overlong.begin(), overlong.end(), header.begin(), header.end());
  ASSERT_NE(record, overlong.end());
  *(record + 14 + 2) = 0x7F;
  EXPECT_EQ(lds::parseDG2(overlong), std::nullopt);
  // A DG2 one byte short, a DG1 given to the DG2 parser, a DG1 one byte short, and a COM built by
  // hand around a one-byte tag list must all give nullopt.
  EXPECT_EQ(lds::parseDG2(Bytes(dg2.begin(), dg2.end() - 1)), std::nullopt);
  EXPECT_EQ(lds::parseDG2(dg1), std::nullopt);
  EXPECT_EQ(lds::parseDG1(Bytes(dg1.begin(), dg1.end() - 1)), std::nullopt);
  EXPECT_EQ(lds::parseCom(tlv::encode(0x60, tlv::encode(0x5C, Bytes{0x77}))), std::nullopt);
}

TEST(Tlv, LengthsInEveryFormAndBrokenHeaders) {
  // Each length sits at an edge where the BER length encoding changes form. 0x7F is the largest
  // one-byte form, 0x80 and 0xFF need one extra length byte, 0x100 needs two, and 0x10000 needs
  // three.
  for (std::size_t length : {std::size_t{0}, std::size_t{0x7F}, std::size_t{0x80}, std::size_t{0xFF},
                             std::size_t{0x100}, std::size_t{0x10000}}) {
    SCOPED_TRACE(length);
    Bytes encoded = tlv::encode(0x5F2E, Bytes(length, 0x11));
    auto object = tlv::read(encoded);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->tag, 0x5F2Eu);
    EXPECT_EQ(object->value.size(), length);
    // totalLength counts the tag, the length bytes and the value, so it must equal the whole
    // encoding.
    EXPECT_EQ(object->totalLength, encoded.size());
  }
  struct Row {
    const char* name;
    const char* hex;
  } broken[] = {
      {"empty", ""},
      {"tag only", "61"},
      {"indefinite length", "6180"},
      {"five length bytes", "61850000000001"},
      {"length bytes cut off", "618201"},
      {"tag continues past the end", "5F"},
      {"four tag bytes", "5F818181010000"},
  };
  // readHeader must refuse every row: nothing at all, no length, the indefinite form, too many
  // length bytes, missing length bytes, a tag with no next byte, and an overlong tag.
  for (const auto& row : broken) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(tlv::readHeader(fromHex(row.hex)), std::nullopt);
  }
  // read also needs the value, so a stated length of 5 with only 3 bytes present is refused.
  EXPECT_EQ(tlv::read(fromHex("6105010203")), std::nullopt) << "value cut off";
  // readHeader checks only the header, so it succeeds even though no value bytes follow.
  EXPECT_TRUE(tlv::readHeader(fromHex("61820100"))) << "a header tells the length before the value is there";
}

}  // namespace
}  // namespace nfcpassport
