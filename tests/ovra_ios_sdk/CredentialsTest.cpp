/*
 * Tests the credential models Fact, KeyValue, Signable and Attestation against the core objects
 * they wrap. ModelAccess is used both ways: make builds a model around a given core object, and
 * coreObject exposes the core object a model holds. Builders are checked for the fields they
 * require, for what they pass to the core when optional fields are left unset, and for keeping
 * each value whatever order the with-calls come in. Getters that return records or nested models
 * are checked to give a new value at each call, built from the same core data.
 */
#include <gtest/gtest.h>

#include "ModelTesting.hpp"
#include "ovra_ios_sdk/Attestation.hpp"
#include "ovra_ios_sdk/Fact.hpp"
#include "ovra_ios_sdk/KeyValue.hpp"
#include "ovra_ios_sdk/Signable.hpp"
#include "platform/ovra_mobile_kmp/Models.hpp"

namespace ovra::testing {
namespace {

namespace core = ovra_mobile_kmp;

// Each StopCase runs through the PreconditionStop body, which expects the process to stop with
// output matching the message. The Fact case sets source and value to show that they do not make
// up for a missing name.
INSTANTIATE_TEST_SUITE_P(
    Credentials, PreconditionStop,
    ::testing::Values(
        StopCase{"FactWithSourceAndValueButNoName",
                 [] { Fact::Builder().withSource("passport").withValue("42").build(); }, "name are required"},
        StopCase{
            "KeyValueWithoutKey",
            [] { KeyValue::Builder().withValue("v").withMime("text/plain").withSensitive(true).build(); },
            "key are required"}),
    stopCaseName);

// Only a name is required, and unset source and value must reach the core as empty strings. Both a
// plain name and a whitespace name are traced through the same checks.
TEST(Fact, PassesEmptySourceAndValueWhenOnlyANameIsSet) {
  for (const char* name : {"age", " "}) {  // whitespace is a name
    SCOPED_TRACE(name);
    auto fact = Fact::Builder().withName(name).build();
    auto coreFact = ModelAccess::coreObject(*fact);
    EXPECT_EQ(coreFact->name(), name);
    EXPECT_EQ(coreFact->source(), "");
    EXPECT_EQ(coreFact->value(), "");
  }
}

TEST(Fact, ReadsItsCoreFact) {
  // The with-calls come in an order unlike the field order, so this shows the builder places each
  // value by field and not by call position. The model getters must echo the core.
  auto fact = Fact::Builder().withValue("42").withName("age").withSource("passport").build();
  auto coreFact = ModelAccess::coreObject(*fact);
  EXPECT_EQ(coreFact->source(), "passport");
  EXPECT_EQ(coreFact->name(), "age");
  EXPECT_EQ(coreFact->value(), "42");
  EXPECT_EQ(fact->source(), "passport");
  EXPECT_EQ(fact->name(), "age");
  EXPECT_EQ(fact->value(), "42");
}

TEST(KeyValue, PassesItsFieldsInOrderAndIsNotSensitiveUnlessSet) {
  struct Case {
    const char* name;
    KeyValue::Builder builder;
    const char* key;
    const char* value;
    const char* mime;
    bool sensitive;
  };
  // Builders are moved into the array, and each is built through a const reference in the loop
  // below, so build must work on a const builder.
  Case cases[] = {
      {"only a key", std::move(KeyValue::Builder().withKey("k")), "k", "", "", false},
      {"whitespace key", std::move(KeyValue::Builder().withKey(" ")), " ", "", "", false},
      {"sensitive", std::move(KeyValue::Builder().withSensitive(true).withKey("pin")), "pin", "", "", true},
      {"everything",
       std::move(KeyValue::Builder().withMime("text/plain").withValue("v").withKey("k").withSensitive(false)),
       "k", "v", "text/plain", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = c.builder.build();
    auto coreRecord = ModelAccess::coreObject(*record);
    EXPECT_EQ(coreRecord->key(), c.key);
    EXPECT_EQ(coreRecord->value(), c.value);
    EXPECT_EQ(coreRecord->mime(), c.mime);
    EXPECT_EQ(coreRecord->isSensitive(), c.sensitive);
    EXPECT_EQ(record->key(), c.key);
    EXPECT_EQ(record->value(), c.value);
    EXPECT_EQ(record->mime(), c.mime);
    EXPECT_EQ(record->isSensitive(), c.sensitive);
  }
}

TEST(Signable, GivesANewSignerRecordAtEachCall) {
  // The core Signer's three arguments map, in order, onto the three fields of the Signer record
  // compared below.
  auto signable = ModelAccess::make<Signable>(std::make_shared<core::Signable>(
      "payload", "signature", std::make_shared<core::Signer>("ovra:abc", "key-7", -5)));
  Signer first = signable->signer();
  Signer second = signable->signer();
  EXPECT_EQ(first, (Signer{"ovra:abc", "key-7", -5}));
  // Two calls give equal records, but see below that they are separate values and not views of one
  // object.
  EXPECT_EQ(first, second);
  first.keyIdentifier = "changed";  // a copy: the next call is not affected
  EXPECT_EQ(signable->signer().keyIdentifier, "key-7");
  EXPECT_EQ(signable->signedValue(), "signature");
  EXPECT_EQ(signable->payload(), "payload");
}

TEST(Signable, ACoreSignableWithoutSignerGivesAnEmptyRecord) {
  // A core Signable with a null signer must give a default-constructed Signer, not a stop.
  auto signable = ModelAccess::make<Signable>(std::make_shared<core::Signable>("p", "s", nullptr));
  EXPECT_EQ(signable->signer(), Signer{});
}

TEST(Attestation, IsASignableOfTheSameCoreAttestation) {
  // The expected payload, signature and signer below are the values testing::coreAttestation
  // derives for the id "att-1".
  auto coreAttestation = testing::coreAttestation("att-1", "42");
  auto attestation = ModelAccess::make<Attestation>(coreAttestation);
  // An Attestation converts to a Signable; both views must hold the very same core attestation.
  std::shared_ptr<Signable> signable = attestation;

  // The Signable view yields a core::Signable pointer, so the core attestation is upcast to
  // compare the two pointers.
  EXPECT_EQ(ModelAccess::coreObject(*signable), std::static_pointer_cast<core::Signable>(coreAttestation));
  EXPECT_EQ(ModelAccess::coreObject(*attestation), coreAttestation);
  EXPECT_EQ(signable->payload(), "payload of att-1");
  EXPECT_EQ(signable->signedValue(), "signature of att-1");
  EXPECT_EQ(signable->signer(), (Signer{"ovra:signer", "key-1", 1700000000000}));
  EXPECT_EQ(attestation->id(), "att-1");
}

// fact() wraps the core fact in a new Fact model at each call, so two results differ as pointers
// yet share one core fact, and a null core fact gives a null model.
TEST(Attestation, WrapsItsCoreFactAnewAtEachCall) {
  auto coreAttestation = testing::coreAttestation("att-1", "42");
  auto attestation = ModelAccess::make<Attestation>(coreAttestation);
  auto first = attestation->fact();
  auto second = attestation->fact();
  ASSERT_TRUE(first && second);
  // Pointer inequality proves a new wrapper was made rather than a cached one returned.
  EXPECT_NE(first, second);
  EXPECT_EQ(ModelAccess::coreObject(*first), coreAttestation->fact());
  EXPECT_EQ(ModelAccess::coreObject(*second), coreAttestation->fact());
  EXPECT_EQ(first->value(), "42");
  // The name comes from the fact that testing::coreAttestation puts into the core attestation.
  EXPECT_EQ(second->name(), "name");

  // The second argument is the core fact; passing null here tests the factless path.
  auto factless = ModelAccess::make<Attestation>(std::make_shared<core::Attestation>(
      "att-2", nullptr, "p", "s", std::make_shared<core::Signer>("", "k", 0)));
  EXPECT_EQ(factless->fact(), nullptr);
}

}  // namespace
}  // namespace ovra::testing
