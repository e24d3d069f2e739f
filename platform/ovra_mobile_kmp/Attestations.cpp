/*
 * Builds, checks and serialises attestations with nlohmann::json. makeAttestation signs a JSON
 * payload of the fact, stamped with nowMilliseconds(). payloadMatches checks that a payload agrees
 * with the attestation's id and fact. toStoredForm and fromStoredForm turn an attestation into
 * JSON text and back. Times follow the dispatch clock, offset once to wall-clock time, so they
 * move with a virtual clock in tests.
 */
#include "platform/ovra_mobile_kmp/Attestations.hpp"

#include <chrono>
#include <nlohmann/json.hpp>

#include "platform/dispatch/Dispatch.hpp"

namespace ovra_mobile_kmp::detail {
namespace {

using nlohmann::json;

// The wall-clock time of the dispatch clock's zero, fixed once, so that times move with the dispatch
// clock (virtual in tests) in whole nanoseconds.
std::int64_t epochOfDispatchClock() {
  // As a function-local static, the offset between wall-clock nanoseconds and the dispatch clock
  // is taken on the first call only, and its initialisation is thread-safe.
  static const std::int64_t epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count() -
                                    dispatch::Time::now().nanoseconds;
  return epoch;
}

}  // namespace

std::int64_t nowMilliseconds() {
  // Integer division truncates, so a sum of 3,999,999 ns gives 3 ms.
  return (epochOfDispatchClock() + dispatch::Time::now().nanoseconds) / 1'000'000;
}

std::shared_ptr<Attestation> makeAttestation(const std::string& subject, const std::string& source,
                                             const std::string& name, const std::string& value,
                                             const std::string& signerIdentifier,
                                             const crypto::Bytes& secretKey) {
  // The same issuedAt goes into the payload and becomes the signer's signedAt. The payload is the
  // exact text that is signed, and nlohmann::json's default object orders its keys, so the dump
  // lists them alphabetically.
  std::string id = crypto::randomHex(16);
  std::int64_t issuedAt = nowMilliseconds();
  std::string payload = json{{"id", id},     {"subject", subject}, {"source", source},
                             {"name", name}, {"value", value},     {"issuedAt", issuedAt}}
                            .dump();
  std::string signature = crypto::sign(payload, secretKey);
  auto signer = std::make_shared<Signer>(signerIdentifier,
                                         crypto::keyIdentifier(crypto::publicKeyOf(secretKey)), issuedAt);
  return std::make_shared<Attestation>(id, std::make_shared<Fact>(source, name, value), payload, signature,
                                       signer);
}

bool payloadMatches(const Attestation& attestation) {
  if (!attestation.fact()) return false;
  // Parsing without exceptions turns malformed text into a discarded value, which is not an object
  // and so gives false. A missing or non-string field yields a placeholder instead of throwing.
  // subject and issuedAt are not compared, and the signature is not checked here.
  json payload = json::parse(attestation.payload(), nullptr, false);
  if (!payload.is_object()) return false;
  auto field = [&](const char* key) {
    auto found = payload.find(key);
    return found != payload.end() && found->is_string() ? found->get<std::string>() : std::string("\x01");
  };
  const Fact& fact = *attestation.fact();
  return field("id") == attestation.id() && field("source") == fact.source() &&
         field("name") == fact.name() && field("value") == fact.value();
}

std::string toStoredForm(const Attestation& attestation) {
  // A null fact or signer is written as empty strings and a zero time. Every stored text therefore
  // has the full shape, and it reads back as an attestation with an empty fact and signer rather
  // than null ones.
  json fact = attestation.fact() ? json{{"source", attestation.fact()->source()},
                                        {"name", attestation.fact()->name()},
                                        {"value", attestation.fact()->value()}}
                                 : json{{"source", ""}, {"name", ""}, {"value", ""}};
  json signer = attestation.signer() ? json{{"ovraIdentifier", attestation.signer()->ovraIdentifier()},
                                            {"keyIdentifier", attestation.signer()->keyIdentifier()},
                                            {"signedAt", attestation.signer()->signedAt()}}
                                     : json{{"ovraIdentifier", ""}, {"keyIdentifier", ""}, {"signedAt", 0}};
  return json{{"id", attestation.id()},
              {"fact", fact},
              {"payload", attestation.payload()},
              {"signedValue", attestation.signedValue()},
              {"signer", signer}}
      .dump();
}

std::shared_ptr<Attestation> fromStoredForm(const std::string& text) {
  // A parse failure leaves a discarded value. Calling at() on it, a missing key, or a value of the
  // wrong type each throw a json::exception, and any of these gives null rather than a partial
  // attestation.
  json stored = json::parse(text, nullptr, false);
  try {
    const json& fact = stored.at("fact");
    const json& signer = stored.at("signer");
    return std::make_shared<Attestation>(
        stored.at("id").get<std::string>(),
        std::make_shared<Fact>(fact.at("source").get<std::string>(), fact.at("name").get<std::string>(),
                               fact.at("value").get<std::string>()),
        stored.at("payload").get<std::string>(), stored.at("signedValue").get<std::string>(),
        std::make_shared<Signer>(signer.at("ovraIdentifier").get<std::string>(),
                                 signer.at("keyIdentifier").get<std::string>(),
                                 signer.at("signedAt").get<std::int64_t>()));
  } catch (const json::exception&) {
    return nullptr;
  }
}

}  // namespace ovra_mobile_kmp::detail
