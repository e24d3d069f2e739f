/*
 * Tests the message models: which missing fields stop each builder, how builders hand fields and
 * nested models to the core, that identifiers are read from the core at each call, how an
 * attestation request is answered, and what the two response kinds share, using a typed test
 * suite. Nested models such as attachments, facts, attestations and proofs reach the core as their
 * own core objects in the given order, and reading them back gives new wrapper models around those
 * same core objects at each call.
 */
#include <gtest/gtest.h>

#include "ModelTesting.hpp"
#include "ovra_ios_sdk/Attachment.hpp"
#include "ovra_ios_sdk/AttestationRequest.hpp"
#include "ovra_ios_sdk/AttestationResponse.hpp"
#include "ovra_ios_sdk/ChatMessage.hpp"
#include "ovra_ios_sdk/DataObject.hpp"
#include "ovra_ios_sdk/Document.hpp"
#include "ovra_ios_sdk/VerificationRequest.hpp"
#include "ovra_ios_sdk/VerificationResponse.hpp"
#include "platform/ovra_mobile_kmp/MessageAccess.hpp"
#include "platform/ovra_mobile_kmp/Messages.hpp"

namespace ovra::testing {
namespace {

namespace core = ovra_mobile_kmp;

// Smallest valid inputs: a fact needs only a name and a data object only some bytes.
std::shared_ptr<Fact> fact(const std::string& name) { return Fact::Builder().withName(name).build(); }
std::shared_ptr<DataObject> proof() { return DataObject::Builder().withData({1}).build(); }

// Both response kinds use this one message whether the sender or the recipient is missing.
constexpr const char* responseStop = "toIdentifier, fromIdentifier is required";

// When several required fields are missing, the first test in the builder's order decides the message.
INSTANTIATE_TEST_SUITE_P(
    Messages, PreconditionStop,
    ::testing::Values(
        StopCase{"AttestationRequestWithNothing", [] { AttestationRequest::Builder().build(); },
                 "toIdentifier is required"},
        StopCase{
            "AttestationRequestWithoutFacts",
            [] { AttestationRequest::Builder().toIdentifier("ovra:b").fromIdentifier("ovra:a").build(); },
            "toIdentifier is required"},
        StopCase{"AttestationRequestWithoutRecipient",
                 [] { AttestationRequest::Builder().withFacts({fact("age")}).build(); },
                 "toIdentifier is required"},
        StopCase{"AttestationResponseWithoutSender",
                 [] { AttestationResponse::Builder().toIdentifier("ovra:b").build(); }, responseStop},
        StopCase{"AttestationResponseWithoutRecipient",
                 [] { AttestationResponse::Builder().fromIdentifier("ovra:a").withRequestId("r").build(); },
                 responseStop},
        StopCase{"VerificationResponseWithoutSender",
                 [] { VerificationResponse::Builder().toIdentifier("ovra:b").build(); }, responseStop},
        StopCase{"VerificationResponseWithoutRecipient",
                 [] { VerificationResponse::Builder().fromIdentifier("ovra:a").build(); }, responseStop},
        StopCase{"VerificationRequestWithNothing", [] { VerificationRequest::Builder().build(); },
                 "type is required"},
        StopCase{"VerificationRequestWithoutType",
                 [] {
                   // Proofs alone are not enough; the missing type still stops the build.
                   VerificationRequest::Builder().withProofs({{"sod", proof()}}).build();
                 },
                 "type is required"},
        StopCase{"VerificationRequestWithoutProofs",
                 [] { VerificationRequest::Builder().toIdentifier("ovra:b").withType("passport").build(); },
                 "proofs is required"},
        StopCase{"ChatMessageWithNothing", [] { ChatMessage::Builder().build(); },
                 "toIdentifier, message are required"},
        StopCase{"ChatMessageWithoutText", [] { ChatMessage::Builder().toIdentifier("ovra:b").build(); },
                 "toIdentifier, message are required"},
        StopCase{"ChatMessageWithoutRecipient", [] { ChatMessage::Builder().withMessage("hi").build(); },
                 "toIdentifier, message are required"},
        StopCase{"AnswerToARequestWithoutSender",
                 [] {
                   // The request has a recipient but no sender. Its response goes from the
                   // request's recipient to its sender, so the missing sender becomes the
                   // response's missing recipient, and the response builder's stop applies.
                   AttestationRequest::Builder()
                       .toIdentifier("ovra:b")
                       .withFacts({fact("age")})
                       .build()
                       ->makeAttestationResponse(ResponseStatus::accepted, {});
                 },
                 responseStop},
        StopCase{"NullAttachmentInAList",
                 [] {
                   // A null entry in the attachment list stops the build instead of reaching the
                   // core as a null attachment.
                   ChatMessage::Builder()
                       .toIdentifier("ovra:b")
                       .withMessage("hi")
                       .withAttachments({nullptr})
                       .build();
                 },
                 "null model object"}),
    stopCaseName);

TEST(ChatMessage, BuildsFromRecipientAndTextAlone) {
  // Id and sender are optional and reach the core as empty strings, with no attachments.
  auto message = ChatMessage::Builder().withMessage(" ").toIdentifier(" ").build();  // whitespace is content
  auto coreMessage = ModelAccess::coreObject(*message);
  EXPECT_EQ(coreMessage->id(), "");
  EXPECT_EQ(coreMessage->fromIdentifier(), "");
  EXPECT_EQ(coreMessage->toIdentifier(), " ");
  EXPECT_EQ(coreMessage->message(), " ");
  EXPECT_TRUE(coreMessage->attachments().empty());
  EXPECT_TRUE(message->attachments().empty());
}

TEST(ChatMessage, HandsItsAttachmentsToTheCoreInOrderAndWrapsThemAnew) {
  auto first = Attachment::Builder().withName("a.txt").withData({'a'}).build();
  auto second = Attachment::Builder().withName("b.txt").withData({'b'}).withContentType("text/plain").build();
  auto message = ChatMessage::Builder()
                     .withId("m1")
                     .toIdentifier("ovra:b")
                     .fromIdentifier("ovra:a")
                     .withMessage("hello")
                     .withAttachments({first, second})
                     .build();
  // The core holds the attachments' own core objects, in the order given.
  const auto& coreAttachments = ModelAccess::coreObject(*message)->attachments();
  ASSERT_EQ(coreAttachments.size(), 2u);
  EXPECT_EQ(coreAttachments[0], ModelAccess::coreObject(*first));
  EXPECT_EQ(coreAttachments[1], ModelAccess::coreObject(*second));

  auto read = message->attachments();
  auto again = message->attachments();
  ASSERT_EQ(read.size(), 2u);
  ASSERT_EQ(again.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    // Each read makes new wrapper models, yet each wraps the same core attachment at that index.
    EXPECT_NE(read[i], again[i]);
    EXPECT_EQ(ModelAccess::coreObject(*read[i]), coreAttachments[i]);
  }
  EXPECT_EQ(read[1]->name(), "b.txt");
  EXPECT_EQ(read[1]->contentType(), "text/plain");
  EXPECT_EQ(message->id(), "m1");
  EXPECT_EQ(message->toIdentifier(), "ovra:b");
  EXPECT_EQ(message->fromIdentifier(), "ovra:a");
  EXPECT_EQ(message->message(), "hello");
}

// The core fills in an id and a sender when it sends; the model must show them without being rebuilt.
TEST(ChatMessage, IdentifiersAreReadFromTheCoreAtEveryCall) {
  auto message = ChatMessage::Builder().toIdentifier("ovra:b").withMessage("hi").build();
  EXPECT_EQ(message->id(), "");
  // setIdentifiers writes the id and sender straight onto the core object, and the model getters
  // then show them.
  core::MessageAccess::setIdentifiers(*ModelAccess::coreObject(*message), "m9", "ovra:a");
  EXPECT_EQ(message->id(), "m9");
  EXPECT_EQ(message->fromIdentifier(), "ovra:a");
}

TEST(AttestationRequest, HandsItsFactsToTheCoreInOrderAndWrapsThemAnew) {
  auto age = fact("age");
  auto name = fact("name");
  auto request =
      AttestationRequest::Builder().withId("r1").toIdentifier("ovra:b").withFacts({age, name}).build();
  // Facts reach the core as the facts' own core objects, in order.
  const auto& coreFacts = ModelAccess::coreObject(*request)->facts();
  ASSERT_EQ(coreFacts.size(), 2u);
  EXPECT_EQ(coreFacts[0], ModelAccess::coreObject(*age));
  EXPECT_EQ(coreFacts[1], ModelAccess::coreObject(*name));

  auto read = request->facts();
  auto again = request->facts();
  ASSERT_EQ(read.size(), 2u);
  // A new wrapper at each read, as with attachments.
  EXPECT_NE(read[0], again[0]);
  EXPECT_EQ(read[0]->name(), "age");
  EXPECT_EQ(again[1]->name(), "name");
}

TEST(AttestationRequest, IsAnsweredFromItsRecipientToItsSender) {
  auto request = AttestationRequest::Builder()
                     .withId("r1")
                     .toIdentifier("ovra:b")
                     .fromIdentifier("ovra:a")
                     .withFacts({fact("age")})
                     .build();
  // attestation is the shared helper that builds an SDK Attestation for the given id.
  auto granted = attestation("att-1");
  // The response takes the request's id as requestId and swaps direction: from "ovra:b" (the
  // request's recipient) to "ovra:a" (its sender).
  auto response = request->makeAttestationResponse(ResponseStatus::accepted, {granted});
  ASSERT_TRUE(response);
  EXPECT_EQ(response->requestId(), request->id());
  EXPECT_EQ(response->fromIdentifier(), "ovra:b");
  EXPECT_EQ(response->toIdentifier(), "ovra:a");
  EXPECT_EQ(response->status(), ResponseStatus::accepted);
  auto attestations = ModelAccess::coreObject(*response)->attestations();
  ASSERT_EQ(attestations.size(), 1u);
  // The granted attestation reaches the core as its own core object, not a copy.
  EXPECT_EQ(attestations[0], ModelAccess::coreObject(*granted));
}

// What the two response kinds share.
template <class Response>
class Responses : public ::testing::Test {};
using ResponseKinds = ::testing::Types<AttestationResponse, VerificationResponse>;
// Each TYPED_TEST below runs once for AttestationResponse and once for VerificationResponse, so
// both builders and cores must offer the same members.
TYPED_TEST_SUITE(Responses, ResponseKinds);

TYPED_TEST(Responses, BuildsFromRecipientAndSenderAlone) {
  // Only the recipient and sender are required; requestId defaults to empty, status to none and
  // attestations to an empty list.
  auto response = typename TypeParam::Builder().toIdentifier(" ").fromIdentifier("ovra:a").build();
  auto coreResponse = ModelAccess::coreObject(*response);
  EXPECT_EQ(coreResponse->requestId(), "");
  EXPECT_EQ(coreResponse->status(), core::ResponseStatus::none);
  EXPECT_TRUE(coreResponse->attestations().empty());
  EXPECT_EQ(response->status(), ResponseStatus::none);
  EXPECT_EQ(response->toIdentifier(), " ");
}

TYPED_TEST(Responses, StatusCrossesByPosition) {
  // Each status crosses to the core by its position in allCases, so the core enum's integer value
  // must equal that position.
  for (ResponseStatus status : ResponseStatus::allCases) {
    SCOPED_TRACE(status.rawValue());
    auto response = typename TypeParam::Builder()
                        .toIdentifier("ovra:b")
                        .fromIdentifier("ovra:a")
                        .withStatus(status)
                        .build();
    EXPECT_EQ(static_cast<int>(ModelAccess::coreObject(*response)->status()), status.position());
    EXPECT_EQ(response->status(), status);
  }
}

TYPED_TEST(Responses, HandsItsAttestationsToTheCoreAndWrapsThemAnew) {
  auto first = attestation("att-1");
  auto second = attestation("att-2");
  auto response = typename TypeParam::Builder()
                      .toIdentifier("ovra:b")
                      .fromIdentifier("ovra:a")
                      .withRequestId("r1")
                      .withAttestations({attestation("dropped")})
                      .withAttestations({first, second})
                      .build();
  const auto& coreAttestations = ModelAccess::coreObject(*response)->attestations();
  ASSERT_EQ(coreAttestations.size(), 2u);
  EXPECT_EQ(coreAttestations[0], ModelAccess::coreObject(*first));
  EXPECT_EQ(coreAttestations[1], ModelAccess::coreObject(*second));

  auto read = response->attestations();
  auto again = response->attestations();
  ASSERT_EQ(read.size(), 2u);
  // A new wrapper at each read around the same core attestation.
  EXPECT_NE(read[0], again[0]);
  EXPECT_EQ(ModelAccess::coreObject(*read[1]), coreAttestations[1]);
  EXPECT_EQ(read[1]->id(), "att-2");
  EXPECT_EQ(response->requestId(), "r1");
}

// The core recipient is optional: never calling toIdentifier leaves it empty, while calling it
// with "" passes an empty string. The model getter shows both as "".
TEST(VerificationRequest, PassesTheRecipientOnlyWhenOneWasGiven) {
  struct Case {
    const char* name;
    VerificationRequest::Builder builder;
    std::optional<std::string> recipient;
  };
  Case cases[] = {
      {"never set",
       std::move(VerificationRequest::Builder().withType("passport").withProofs({{"sod", proof()}})),
       std::nullopt},
      {"set to empty text",
       std::move(VerificationRequest::Builder()
                     .toIdentifier("")
                     .withType("passport")
                     .withProofs({{"sod", proof()}})),
       std::string()},
      {"set",
       std::move(
           VerificationRequest::Builder().toIdentifier("ovra:b").withType("t").withProofs({{"k", proof()}})),
       std::string("ovra:b")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // build is called on a const builder through the loop's const reference.
    auto request = c.builder.build();
    EXPECT_EQ(ModelAccess::coreObject(*request)->recipient(), c.recipient);
    EXPECT_EQ(request->toIdentifier(), c.recipient.value_or(""));
  }
}

TEST(VerificationRequest, GivesItsProofsBackAsNewPlainDataObjects) {
  // A Document and an Attachment are given as proofs, to show the subclasses are not kept on the
  // way back.
  auto document = Document::Builder().withData({1, 2}).build();
  auto attachment =
      Attachment::Builder().withName("selfie.jpg").withData({3}).withContentType("image/jpeg").build();
  auto request = VerificationRequest::Builder()
                     .withType("passport")
                     .withProofs({{"dg1", document}, {"selfie_image", attachment}})
                     .build();
  const auto& coreProofs = ModelAccess::coreObject(*request)->proofs();
  ASSERT_EQ(coreProofs.size(), 2u);
  // Each map entry holds the proof's DataObject-level core object; the cast selects that overload
  // of coreObject.
  EXPECT_EQ(coreProofs.at("dg1"), ModelAccess::coreObject(static_cast<const DataObject&>(*document)));
  EXPECT_EQ(coreProofs.at("selfie_image"),
            ModelAccess::coreObject(static_cast<const DataObject&>(*attachment)));

  auto proofs = request->proofs();
  auto again = request->proofs();
  ASSERT_EQ(proofs.size(), 2u);
  // Each read builds new DataObject models, as with the other nested lists.
  EXPECT_NE(proofs.at("dg1"), again.at("dg1"));
  for (const auto& [key, proof] : proofs) {
    SCOPED_TRACE(key);
    EXPECT_EQ(typeid(*proof), typeid(DataObject));  // a plain data object, whatever was given
    EXPECT_EQ(ModelAccess::coreObject(*proof), coreProofs.at(key));
  }
  EXPECT_EQ(proofs.at("dg1")->content(), (Data{1, 2}));
  // The type is lost, but the content type is read from the core: the Document's core default and
  // the Attachment's "image/jpeg".
  EXPECT_EQ(proofs.at("dg1")->contentType(), core::DataObject::defaultContentType);
  EXPECT_EQ(proofs.at("selfie_image")->content(), (Data{3}));
  EXPECT_EQ(proofs.at("selfie_image")->contentType(), "image/jpeg");
  EXPECT_EQ(request->type(), "passport");
}

}  // namespace
}  // namespace ovra::testing
