/*
 * Checks the string-backed enumerations `Environment` and `ResponseStatus`: exact raw-value
 * parsing, positions in declaration order, equality and hashing. It also checks the document
 * constants as plain strings, and that `OvraError` keeps its case and message when thrown as a
 * `std::exception`.
 */
#include "ovra_ios_sdk/core/Environment.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

#include "ovra_ios_sdk/core/DocumentType.hpp"
#include "ovra_ios_sdk/core/OvraError.hpp"

namespace ovra {
namespace {

// Each parsed value's position is its index in `names` (review 0 through production 3), and its
// raw value reads back unchanged.
TEST(Environment, RawValuesRoundTripByPosition) {
  const char* names[] = {"review", "staging", "sandbox", "production"};
  for (int position = 0; position < 4; ++position) {
    auto parsed = Environment::fromRawValue(names[position]);
    ASSERT_TRUE(parsed) << names[position];
    EXPECT_EQ(parsed->position(), position);
    EXPECT_EQ(parsed->rawValue(), names[position]);
  }
  EXPECT_EQ(Environment::fromRawValue("production"), Environment(Environment::production));
}

// Matching is exact: a different case, a prefix, surrounding spaces or an empty string each give
// no value.
TEST(Environment, OnlyExactRawValuesMatch) {
  for (const char* text : {"Production", "prod", " review", "review ", "", "SANDBOX"}) {
    EXPECT_FALSE(Environment::fromRawValue(text)) << '"' << text << '"';
  }
}

TEST(ResponseStatus, RawValuesRoundTripByPosition) {
  const char* names[] = {"none", "pending", "accepted", "rejected", "verified"};
  for (int position = 0; position < 5; ++position) {
    auto parsed = ResponseStatus::fromRawValue(names[position]);
    ASSERT_TRUE(parsed) << names[position];
    EXPECT_EQ(parsed->position(), position);
    EXPECT_EQ(parsed->rawValue(), names[position]);
  }
  EXPECT_FALSE(ResponseStatus::fromRawValue("Verified"));
  EXPECT_EQ(ResponseStatus(ResponseStatus::accepted).position(), 2);
}

// Inserting a duplicate leaves the set at four environments and two statuses, so equal cases hash
// and compare equal.
TEST(Enumerations, EqualAndHashableByCase) {
  std::unordered_set<Environment> environments(Environment::allCases.begin(), Environment::allCases.end());
  environments.insert(Environment::sandbox);
  EXPECT_EQ(environments.size(), 4u);
  std::unordered_set<ResponseStatus> statuses{ResponseStatus::none, ResponseStatus::none, ResponseStatus::verified};
  EXPECT_EQ(statuses.size(), 2u);
  EXPECT_NE(Environment(Environment::review), Environment(Environment::staging));
}

TEST(DocumentConstants, ValuesAsTheSystemSpeaksThem) {
  EXPECT_EQ(DocumentType::SOURCE_USER_SPECIFIED, "user_specified");
  EXPECT_EQ(DocumentType::IDCARD, "identity_card");
  EXPECT_EQ(DocumentType::PASSPORT, "passport");
  EXPECT_EQ(DocumentDataType::SELFIE_IMAGE_ONBOARDING, "selfie_image_onboarding");
  EXPECT_EQ(DocumentDataType::SOD, "sod");
  EXPECT_EQ(DocumentDataType::MRZ, "mrz");
}

// Caught as `std::exception`, the error is still an `OvraError` via `dynamic_cast`, and `what()`
// returns the same text as `message()`. Equality needs both the case and the message to match, so
// the same text under two cases compares unequal.
TEST(OvraError, CarriesItsCaseAndMessage) {
  try {
    throw OvraError::InvalidAttestationError("The liveness attestation is invalid");
  } catch (const std::exception& error) {
    auto* ovraError = dynamic_cast<const OvraError*>(&error);
    ASSERT_NE(ovraError, nullptr);
    EXPECT_EQ(ovraError->errorCase(), OvraError::Case::InvalidAttestationError);
    EXPECT_EQ(ovraError->message(), "The liveness attestation is invalid");
    EXPECT_STREQ(error.what(), "The liveness attestation is invalid");
  }
  EXPECT_EQ(OvraError::UnknownError("Unknown error"), OvraError::UnknownError("Unknown error"));
  EXPECT_FALSE(OvraError::UnknownError("x") == OvraError::InvalidParameterError("x"));
}

}  // namespace
}  // namespace ovra
