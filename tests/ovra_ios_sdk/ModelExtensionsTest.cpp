/*
 * Tests the conversion helpers of ModelExtensions: bytes to and from core byte arrays, with a
 * signed 32-bit size limit that stops the process; SDK enumerations crossing to the core and back
 * by position; and messages converted between SDK models and core objects, chosen by kind. It also
 * holds the one body of the PreconditionStop parameterised test that the other test files
 * instantiate with their own stop cases.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <array>
#include <limits>
#include <typeinfo>
#include <vector>

#include "ModelTesting.hpp"
#include "ovra_ios_sdk/AttestationRequest.hpp"
#include "ovra_ios_sdk/AttestationResponse.hpp"
#include "ovra_ios_sdk/ChatMessage.hpp"
#include "ovra_ios_sdk/ModelExtensions.hpp"
#include "ovra_ios_sdk/VerificationRequest.hpp"
#include "ovra_ios_sdk/VerificationResponse.hpp"
#include "platform/ovra_mobile_kmp/ByteArray.hpp"
#include "platform/ovra_mobile_kmp/Messages.hpp"

namespace ovra::testing {
namespace {

namespace core = ovra_mobile_kmp;

// Each instantiated StopCase runs its action in a death-test child process, so the expected stop
// does not end the test run, and the output must match stopPattern of its message.
TEST_P(PreconditionStop, StopsWithItsMessage) {
  EXPECT_DEATH(GetParam().action(), stopPattern(GetParam().message));
}

// --- Bytes ------------------------------------------------------------------------------------------

struct ByteCase {
  const char* name;
  // bytes is the SDK form; elements are the signed values the core array must hold at each index.
  Data bytes;
  std::vector<std::int8_t> elements;
};

TEST(ToCoreByteArray, KeepsEveryBitPatternInBothForms) {
  Data everyByte(256);
  std::vector<std::int8_t> everyElement(256);
  for (int value = 0; value < 256; ++value) {
    everyByte[static_cast<std::size_t>(value)] = static_cast<std::uint8_t>(value);
    // Each byte maps to its two's complement value: 0x7F gives 127, 0x80 gives 128 - 256 = -128,
    // and 0xFF gives -1.
    everyElement[static_cast<std::size_t>(value)] =
        static_cast<std::int8_t>(value < 128 ? value : value - 256);
  }
  const ByteCase cases[] = {
      {"empty", {}, {}},
      {"edges", {0x00, 0x7F, 0x80}, {0, 127, -128}},
      {"top", {0xFF}, {-1}},
      {"every byte", everyByte, everyElement},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both the Data overload and the span overload of toCoreByteArray must give the same elements.
    const std::array<std::shared_ptr<core::ByteArray>, 2> arrays{
        toCoreByteArray(c.bytes),
        toCoreByteArray(std::span<const std::uint8_t>(c.bytes.data(), c.bytes.size()))};
    for (const auto& array : arrays) {
      ASSERT_TRUE(array);
      ASSERT_EQ(array->size(), static_cast<std::int32_t>(c.elements.size()));
      for (std::int32_t i = 0; i < array->size(); ++i) {
        EXPECT_EQ(array->get(i), c.elements[static_cast<std::size_t>(i)]) << "index " << i;
      }
      // Converting back must restore the exact original bytes.
      EXPECT_EQ(toData(array), c.bytes);
    }
  }
}

TEST(ToCoreByteArray, GivesANewArrayAtEachCall) {
  const Data bytes{1, 2, 3};
  auto first = toCoreByteArray(bytes);
  auto second = toCoreByteArray(bytes);
  EXPECT_NE(first, second);
  // Writing into one array must leave the other unchanged, proving the two share no storage.
  first->set(0, 9);
  EXPECT_EQ(toData(second), bytes);
}

// A null core array converts to empty Data instead of stopping.
TEST(ToData, AnAbsentArrayGivesEmptyBytes) { EXPECT_TRUE(toData(nullptr).empty()); }

TEST(CoreByteArraySize, AcceptsUpToTheSigned32BitLimit) {
  // Counts 0, 1 and the limit itself are accepted; if any stopped, the test process itself would
  // end.
  for (std::size_t count : {std::size_t{0}, std::size_t{1}, coreByteArrayLimit}) {
    checkCoreByteArraySize(count);  // returns: the process goes on
  }
  // The limit is the signed 32-bit maximum, 2147483647, since the core array size is an int32.
  EXPECT_EQ(coreByteArrayLimit, static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()));
}

TEST(CoreByteArraySize, StopsAboveTheLimit) {
  // One byte over the limit, 2147483648, stops with both the size and the limit in the message.
  EXPECT_DEATH(
      checkCoreByteArraySize(coreByteArrayLimit + 1),
      stopPattern("a buffer of 2147483648 bytes exceeds the core byte array limit of 2147483647 bytes"));
  // The largest size_t is checked by the leading part of its message only, with the full value
  // 18446744073709551615 printed.
  EXPECT_DEATH(checkCoreByteArraySize(std::numeric_limits<std::size_t>::max()),
               "Fatal error: a buffer of 18446744073709551615 bytes exceeds");
}

// The conversion refuses an oversized buffer before it makes an array: otherwise the core would be
// asked for an array of a negative size and fail with another message. The buffer is reserved address
// space that is never touched, so no memory is used.
TEST(ToCoreByteArray, RefusesAnOversizedBufferBeforeMakingAnArray) {
  const std::size_t count = coreByteArrayLimit + 1;
  // PROT_READ with MAP_NORESERVE reserves address space without committing memory for the
  // 2147483648 bytes.
  void* region = mmap(nullptr, count, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  // If the reservation is refused, the test fails here before the death check.
  ASSERT_NE(region, MAP_FAILED);
  const std::span<const std::uint8_t> huge(static_cast<const std::uint8_t*>(region), count);
  EXPECT_DEATH(toCoreByteArray(huge), stopPattern("a buffer of 2147483648 bytes exceeds the core byte array "
                                                  "limit of 2147483647 bytes"));
  // Only the parent process reaches this; the region is released after the death check.
  munmap(region, count);
}

// --- Enumerations -----------------------------------------------------------------------------------

TEST(EnumerationCrossing, GoesByPositionBothWays) {
  // For each case, toCore must give the core case whose integer equals the SDK position, and
  // fromCore must return the SDK case it came from.
  for (Environment environment : Environment::allCases) {
    SCOPED_TRACE(environment.rawValue());
    EXPECT_EQ(static_cast<int>(toCore(environment)), environment.position());
    EXPECT_EQ(fromCore(toCore(environment)), environment);
  }
  for (ResponseStatus status : ResponseStatus::allCases) {
    SCOPED_TRACE(status.rawValue());
    EXPECT_EQ(static_cast<int>(toCore(status)), status.position());
    EXPECT_EQ(fromCore(toCore(status)), status);
  }
  // These spot checks tie the positions to the same-named core cases.
  EXPECT_EQ(toCore(ResponseStatus::accepted), core::ResponseStatus::accepted);
  EXPECT_EQ(fromCore(core::ResponseStatus::verified), ResponseStatus::verified);
  EXPECT_EQ(toCore(Environment::production), core::Environment::production);
}

TEST(EnumerationCrossing, StopsOnACorePositionWithoutACase) {
  // Positions 5 and -1 have no ResponseStatus or Environment case; fromCore stops, naming the
  // enumeration and the position.
  EXPECT_DEATH(fromCore(static_cast<core::ResponseStatus>(5)),
               stopPattern("no ResponseStatus at core position 5"));
  EXPECT_DEATH(fromCore(static_cast<core::Environment>(-1)),
               stopPattern("no Environment at core position -1"));
}

// --- Messages ---------------------------------------------------------------------------------------

std::shared_ptr<core::ChatMessage> coreChat() {
  // The arguments are id, recipient, sender, text and attachments, matching the getters the kind
  // tests compare.
  return std::make_shared<core::ChatMessage>("m1", "ovra:to", "ovra:from", "hello",
                                             std::vector<std::shared_ptr<core::Attachment>>{});
}

// One core message of each kind, with the SDK model it must become, in the order of the kinds.
struct KindCase {
  const char* name;
  std::shared_ptr<core::Message> message;
  const std::type_info& model;
};

// One core object of each message kind; the verification request has a null recipient, unlike the
// others.
std::vector<KindCase> kindCases() {
  return {
      {"chat", coreChat(), typeid(ChatMessage)},
      {"attestation request",
       std::make_shared<core::AttestationRequest>("r1", "ovra:to", "ovra:from",
                                                  std::vector<std::shared_ptr<core::Fact>>{}),
       typeid(AttestationRequest)},
      {"attestation response",
       std::make_shared<core::AttestationResponse>("r1", "ovra:to", "ovra:from",
                                                   core::ResponseStatus::accepted,
                                                   std::vector<std::shared_ptr<core::Attestation>>{}),
       typeid(AttestationResponse)},
      {"verification request",
       std::make_shared<core::VerificationRequest>(
           std::nullopt, "passport", std::map<std::string, std::shared_ptr<core::DataObject>>{}),
       typeid(VerificationRequest)},
      {"verification response",
       std::make_shared<core::VerificationResponse>("r1", "ovra:to", "ovra:from",
                                                    core::ResponseStatus::verified,
                                                    std::vector<std::shared_ptr<core::Attestation>>{}),
       typeid(VerificationResponse)},
  };
}

TEST(ToSDKMessage, WrapsEachKindIntoItsModelAroundTheSameCoreObject) {
  for (const auto& c : kindCases()) {
    SCOPED_TRACE(c.name);
    // Each call must pick the model type from the core object's kind and wrap the same core
    // object.
    auto first = ModelUtils::toSDKMessage(c.message);
    auto second = ModelUtils::toSDKMessage(c.message);
    ASSERT_TRUE(first);
    EXPECT_EQ(typeid(*first), c.model);
    EXPECT_NE(first, second);  // a new model at every call
    // Going back with toCoreMessage gives the very core object that went in, not a copy.
    EXPECT_EQ(toCoreMessage(*first), c.message);
    EXPECT_EQ(toCoreMessage(*second), c.message);
    EXPECT_EQ(first->id(), c.message->id());
    EXPECT_EQ(first->toIdentifier(), c.message->toIdentifier());
  }
}

class DerivedCoreChat : public core::ChatMessage {
 public:
  DerivedCoreChat()
      : core::ChatMessage("m2", "ovra:to", "", "derived", std::vector<std::shared_ptr<core::Attachment>>{}) {}
};

TEST(ToSDKMessage, AcceptsAClassDerivedFromAKind) {
  // A class derived from a core ChatMessage still becomes a ChatMessage model.
  auto core = std::make_shared<DerivedCoreChat>();
  auto model = std::dynamic_pointer_cast<ChatMessage>(ModelUtils::toSDKMessage(core));
  ASSERT_TRUE(model);
  EXPECT_EQ(model->message(), "derived");
}

// A core message that is none of the five kinds.
class ForeignCoreMessage : public core::Message {
 public:
  ForeignCoreMessage() : core::Message("f1", "ovra:to", "ovra:from") {}
};

TEST(ToSDKMessage, StopsOnAForeignOrAbsentCoreMessage) {
  // A foreign kind and a null pointer both stop with the same message.
  EXPECT_DEATH(ModelUtils::toSDKMessage(std::make_shared<ForeignCoreMessage>()), stopPattern("invalid type"));
  EXPECT_DEATH(ModelUtils::toSDKMessage(nullptr), stopPattern("invalid type"));
}

TEST(ToCoreMessage, GivesTheCoreObjectOfEachBuiltModel) {
  auto chat = ChatMessage::Builder().toIdentifier("ovra:to").withMessage("hi").build();
  auto request = AttestationRequest::Builder()
                     .toIdentifier("ovra:to")
                     .withFacts({Fact::Builder().withName("age").build()})
                     .build();
  auto response = AttestationResponse::Builder().toIdentifier("ovra:to").fromIdentifier("ovra:from").build();
  auto verification = VerificationRequest::Builder()
                          .withType("passport")
                          .withProofs({{"dg1", DataObject::Builder().withData({1}).build()}})
                          .build();
  auto verdict = VerificationResponse::Builder().toIdentifier("ovra:to").fromIdentifier("ovra:from").build();

  // toCoreMessage accepts a model by reference and returns the same core object that ModelAccess
  // exposes.
  EXPECT_EQ(toCoreMessage(*chat), ModelAccess::coreObject(*chat));
  EXPECT_EQ(toCoreMessage(*request), ModelAccess::coreObject(*request));
  EXPECT_EQ(toCoreMessage(*response), ModelAccess::coreObject(*response));
  EXPECT_EQ(toCoreMessage(*verification), ModelAccess::coreObject(*verification));
  // The shared_ptr<Message> overload must give the same result for a response passed through the
  // base type.
  EXPECT_EQ(toCoreMessage(std::shared_ptr<Message>(verdict)), ModelAccess::coreObject(*verdict));
}

// A host-defined Message implements the interface but holds no core object.
class HostMessage : public Message {
 public:
  std::string id() const override { return "host"; }
  std::string toIdentifier() const override { return "ovra:to"; }
  std::string fromIdentifier() const override { return "ovra:from"; }
};

TEST(ToCoreMessage, StopsOnAHostDefinedOrAbsentMessage) {
  // Both a host-defined message and a null shared pointer stop with the same message as an unknown
  // core kind.
  EXPECT_DEATH(toCoreMessage(HostMessage()), stopPattern("invalid type"));
  EXPECT_DEATH(toCoreMessage(std::shared_ptr<Message>()), stopPattern("invalid type"));
}

}  // namespace
}  // namespace ovra::testing
