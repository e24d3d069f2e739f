#include <gtest/gtest.h>

#include "platform/OvraUI/PassportUtils.hpp"

namespace OvraUI {
namespace {

struct MRZKeyCase {
  const char* name;
  const char* passportNumber;
  const char* dateOfBirth;
  const char* dateOfExpiry;
  const char* key;
};

// The first two rows are the MRZ information of the Basic Access Control worked example published in
// ICAO Doc 9303; the third is ICAO's specimen passport (a document number of exactly nine characters).
const MRZKeyCase kCases[] = {
    {"AppendixDPaddedNumber", "L898902C<", "690806", "940623", "L898902C<369080619406236"},
    {"AppendixDNumberLongerThanNine", "D23145890734", "340712", "950712", "D23145890734934071279507122"},
    {"SpecimenNumberOfNine", "L898902C3", "740812", "120415", "L898902C3674081221204159"},
    {"ShortNumberIsPaddedBeforeItsCheckDigit", "L898902C", "690806", "940623", "L898902C<369080619406236"},
    {"OneCharacterNumber", "1", "000101", "991231", "1<<<<<<<<700010189912315"},
    {"TypedLowerCaseReadsAsTheMRZsUpperCase", "l898902c", "690806", "940623", "L898902C<369080619406236"},
};

class MRZKeyTest : public ::testing::TestWithParam<MRZKeyCase> {};

TEST_P(MRZKeyTest, BuildsNumberBirthAndExpiryEachWithItsCheckDigit) {
  const MRZKeyCase& mrz = GetParam();
  EXPECT_EQ(PassportUtils::getMRZKey(mrz.passportNumber, mrz.dateOfBirth, mrz.dateOfExpiry), mrz.key);
}

INSTANTIATE_TEST_SUITE_P(PassportUtils, MRZKeyTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace OvraUI
