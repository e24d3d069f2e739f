// What every builder shares: setters chain on one builder, a later call replaces the value, and
// build() leaves the builder as it was and makes a new model with a new core object each time.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <vector>

#include "ModelTesting.hpp"
#include "ovra_ios_sdk/Attachment.hpp"
#include "ovra_ios_sdk/AttestationRequest.hpp"
#include "ovra_ios_sdk/AttestationResponse.hpp"
#include "ovra_ios_sdk/ChatMessage.hpp"
#include "ovra_ios_sdk/DataObject.hpp"
#include "ovra_ios_sdk/Document.hpp"
#include "ovra_ios_sdk/Fact.hpp"
#include "ovra_ios_sdk/KeyValue.hpp"
#include "ovra_ios_sdk/VerificationRequest.hpp"
#include "ovra_ios_sdk/VerificationResponse.hpp"
#include "platform/ovra_mobile_kmp/Messages.hpp"

namespace ovra::testing {
namespace {

// Every readable value of a model as one text, so that two models can be compared whole.
std::string describe(const Data& bytes) {
  // Bytes are printed as numbers with a trailing comma each, so {1, 2} gives "1,2," and byte
  // values never run together.
  std::ostringstream out;
  for (auto byte : bytes) out << int(byte) << ',';
  return out.str();
}
std::string describe(const DataObject& object) {
  return describe(object.content()) + "|" + object.contentType();
}
std::string describe(const Attachment& object) {
  // The cast selects the DataObject overload, so an attachment's text is its content and type
  // followed by its name.
  return describe(static_cast<const DataObject&>(object)) + "|" + object.name();
}
std::string describe(const Fact& fact) { return fact.source() + "|" + fact.name() + "|" + fact.value(); }
std::string describe(const KeyValue& record) {
  // The flag is spelled out so that a change in it changes the text.
  return record.key() + "|" + record.value() + "|" + record.mime() + "|" +
         (record.isSensitive() ? "true" : "false");
}
std::string describe(const Message& message) {
  return message.id() + "|" + message.toIdentifier() + "|" + message.fromIdentifier();
}
std::string describe(const ChatMessage& message) {
  std::string text = describe(static_cast<const Message&>(message)) + "|" + message.message();
  // Each attachment is described in full, so attachments that differ in name or data give
  // different texts.
  for (const auto& attachment : message.attachments()) text += "|" + describe(*attachment);
  return text;
}
std::string describe(const AttestationRequest& request) {
  std::string text = describe(static_cast<const Message&>(request));
  for (const auto& fact : request.facts()) text += "|" + describe(*fact);
  return text;
}
template <class Response>
std::string describeResponse(const Response& response) {
  // Written once for both response types, since they offer the same readers.
  std::string text = describe(static_cast<const Message&>(response)) + "|" + response.requestId() + "|" +
                     response.status().rawValue();
  // Attestations are compared by id only.
  for (const auto& attestation : response.attestations()) text += "|" + attestation->id();
  return text;
}
std::string describe(const AttestationResponse& response) { return describeResponse(response); }
std::string describe(const VerificationResponse& response) { return describeResponse(response); }
// A verification request gets a fresh id from the core when it is made, so the id is left out.
std::string describe(const VerificationRequest& request) {
  // The recipient is optional; an absent one reads "no recipient" so it cannot match any set
  // recipient.
  auto recipient = ModelAccess::coreObject(request)->recipient();
  std::string text = (recipient ? "to " + *recipient : "no recipient") + "|" + request.type();
  // Proofs appear as key=content pairs, so both a changed key and a changed proof show up.
  for (const auto& [key, proof] : request.proofs()) text += "|" + key + "=" + describe(*proof);
  return text;
}

// Per builder: a builder with its required fields set, and every setter with a value that depends on
// `variant`, so that two variants give models that differ in every field.
template <class Builder>
using Setters = std::vector<std::function<Builder&(Builder&)>>;

// text("name", 2) gives "name2".
std::string text(const char* base, int variant) { return base + std::to_string(variant); }

struct DataObjectCase {
  using Builder = DataObject::Builder;
  // Each complete() sets only what build() needs; the setter chain returns a reference, so
  // std::move turns it into a moved-from temporary instead of a copy.
  static Builder complete() { return std::move(Builder().withData({1})); }
  static Setters<Builder> setters(int v) {
    return {[=](Builder& b) -> Builder& {
              // v + 1 keeps every variant apart from complete()'s {1}: variant 1 gives {2, 2},
              // variant 2 gives {3, 2}.
              return b.withData({std::uint8_t(v + 1), 2});
            },
            [=](Builder& b) -> Builder& { return b.withContentType(text("type/", v)); }};
  }
};

struct DocumentCase {
  using Builder = Document::Builder;
  static Builder complete() { return std::move(Builder().withData({1})); }
  static Setters<Builder> setters(int v) {
    return {[=](Builder& b) -> Builder& { return b.withData({std::uint8_t(v + 1), 2}); }};
  }
};

struct AttachmentCase {
  using Builder = Attachment::Builder;
  static Builder complete() { return std::move(Builder().withData({1}).withName("n")); }
  static Setters<Builder> setters(int v) {
    return {[=](Builder& b) -> Builder& { return b.withName(text("name", v)); },
            [=](Builder& b) -> Builder& {
              return b.withData({std::uint8_t(v + 1), 2});
            },
            [=](Builder& b) -> Builder& { return b.withContentType(text("type/", v)); }};
  }
};

struct FactCase {
  using Builder = Fact::Builder;
  static Builder complete() { return std::move(Builder().withName("n")); }
  static Setters<Builder> setters(int v) {
    return {[=](Builder& b) -> Builder& { return b.withSource(text("source", v)); },
            [=](Builder& b) -> Builder& { return b.withName(text("name", v)); },
            [=](Builder& b) -> Builder& { return b.withValue(text("value", v)); }};
  }
};

struct KeyValueCase {
  using Builder = KeyValue::Builder;
  static Builder complete() { return std::move(Builder().withKey("k")); }
  // withSensitive alternates with the variant: 1 gives true, 2 gives false, so the two variants
  // still differ.
  static Setters<Builder> setters(int v) {
    return {[=](Builder& b) -> Builder& { return b.withKey(text("key", v)); },
            [=](Builder& b) -> Builder& { return b.withValue(text("value", v)); },
            [=](Builder& b) -> Builder& { return b.withMime(text("mime/", v)); },
            [=](Builder& b) -> Builder& { return b.withSensitive(v % 2 == 1); }};
  }
};

struct ChatMessageCase {
  using Builder = ChatMessage::Builder;
  static Builder complete() { return std::move(Builder().toIdentifier("ovra:to").withMessage("m")); }
  static Setters<Builder> setters(int v) {
    // Built once per setters() call and captured by value, so every call of that setter passes the
    // same model.
    auto attachment = Attachment::Builder().withName(text("file", v)).withData({std::uint8_t(v)}).build();
    return {[=](Builder& b) -> Builder& { return b.withId(text("id", v)); },
            [=](Builder& b) -> Builder& { return b.toIdentifier(text("ovra:to", v)); },
            [=](Builder& b) -> Builder& { return b.fromIdentifier(text("ovra:from", v)); },
            [=](Builder& b) -> Builder& { return b.withMessage(text("message", v)); },
            [=](Builder& b) -> Builder& { return b.withAttachments({attachment}); }};
  }
};

struct AttestationRequestCase {
  using Builder = AttestationRequest::Builder;
  static Builder complete() {
    return std::move(Builder().toIdentifier("ovra:to").withFacts({Fact::Builder().withName("n").build()}));
  }
  static Setters<Builder> setters(int v) {
    auto fact = Fact::Builder().withName(text("fact", v)).build();
    return {[=](Builder& b) -> Builder& { return b.withId(text("id", v)); },
            [=](Builder& b) -> Builder& { return b.toIdentifier(text("ovra:to", v)); },
            [=](Builder& b) -> Builder& { return b.fromIdentifier(text("ovra:from", v)); },
            [=](Builder& b) -> Builder& { return b.withFacts({fact}); }};
  }
};

template <class Model>
struct ResponseCase {
  using Builder = typename Model::Builder;
  static Builder complete() {
    return std::move(Builder().toIdentifier("ovra:to").fromIdentifier("ovra:from"));
  }
  static Setters<Builder> setters(int v) {
    auto granted = attestation(text("attestation", v));
    return {[=](Builder& b) -> Builder& { return b.withRequestId(text("request", v)); },
            [=](Builder& b) -> Builder& {
              // Odd variants are accepted and even ones rejected, so variants 1 and 2 differ in
              // status too.
              return b.withStatus(v % 2 == 1 ? ResponseStatus::accepted : ResponseStatus::rejected);
            },
            [=](Builder& b) -> Builder& { return b.toIdentifier(text("ovra:to", v)); },
            [=](Builder& b) -> Builder& { return b.fromIdentifier(text("ovra:from", v)); },
            [=](Builder& b) -> Builder& { return b.withAttestations({granted}); }};
  }
};

struct VerificationRequestCase {
  using Builder = VerificationRequest::Builder;
  static Builder complete() {
    return std::move(
        Builder().withType("passport").withProofs({{"sod", DataObject::Builder().withData({1}).build()}}));
  }
  static Setters<Builder> setters(int v) {
    auto proof = DataObject::Builder().withData({std::uint8_t(v)}).build();
    return {[=](Builder& b) -> Builder& { return b.toIdentifier(text("ovra:to", v)); },
            [=](Builder& b) -> Builder& { return b.withType(text("type", v)); },
            [=](Builder& b) -> Builder& {
              // Each call passes a one-entry map whose key depends on the variant, so a replaced
              // map cannot be mistaken for a merged one.
              return b.withProofs({{text("key", v), proof}});
            }};
  }
};

template <class Case>
class EveryBuilder : public ::testing::Test {
 protected:
  using Builder = typename Case::Builder;

  // Takes the builder as const, so build() must work on a const builder.
  static std::string buildAndDescribe(const Builder& builder) { return describe(*builder.build()); }

  // Runs every setter of each variant in the given order; with {2, 1}, variant 1's values are the
  // last ones set.
  static Builder withVariants(std::initializer_list<int> variants) {
    Builder builder = Case::complete();
    for (int variant : variants) {
      for (const auto& setter : Case::setters(variant)) setter(builder);
    }
    return builder;
  }
};

using BuilderCases =
    ::testing::Types<DataObjectCase, DocumentCase, AttachmentCase, FactCase, KeyValueCase, ChatMessageCase,
                     AttestationRequestCase, ResponseCase<AttestationResponse>,
                     ResponseCase<VerificationResponse>, VerificationRequestCase>;
TYPED_TEST_SUITE(EveryBuilder, BuilderCases);

TYPED_TEST(EveryBuilder, SettersReturnTheBuilderTheyWereCalledOn) {
  auto builder = TypeParam::complete();
  // Compares addresses: each setter must return the very builder it was called on, not a copy.
  for (const auto& setter : TypeParam::setters(1)) EXPECT_EQ(&setter(builder), &builder);
}

TYPED_TEST(EveryBuilder, ALaterCallOfASetterReplacesTheValue) {
  const auto once = this->buildAndDescribe(this->withVariants({1}));
  // Checks first that the variants differ, or the next comparison would pass even if the second
  // call were ignored.
  EXPECT_NE(once, this->buildAndDescribe(this->withVariants({2})));
  EXPECT_EQ(this->buildAndDescribe(this->withVariants({2, 1})), once);
}

TYPED_TEST(EveryBuilder, BuildingTwiceGivesTwoModelsOverTwoCoreObjectsWithEqualValues) {
  // const: building must not change the builder, or the two models below could differ.
  const auto builder = this->withVariants({1});
  auto first = builder.build();
  auto second = builder.build();
  ASSERT_TRUE(first && second);
  // Compares the pointers: two separate models, not one model shared.
  EXPECT_NE(first, second);
  EXPECT_NE(ModelAccess::coreObject(*first), ModelAccess::coreObject(*second));
  // Different objects, yet identical in every value describe() reads.
  EXPECT_EQ(describe(*first), describe(*second));
}

}  // namespace
}  // namespace ovra::testing
