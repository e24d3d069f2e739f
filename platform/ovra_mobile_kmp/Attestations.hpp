// Internal: how the core makes, checks and keeps attestations.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ovra_mobile_kmp/Crypto.hpp"
#include "platform/ovra_mobile_kmp/Models.hpp"

namespace ovra_mobile_kmp::detail {

// The source of facts the network attests, and the names of its two kinds.
inline const std::string networkSource{"ovra"};
inline const std::string livenessFact{"liveness"};
inline const std::string locationFact{"location"};

// Milliseconds since 1970 on the dispatch clock (virtual in tests).
std::int64_t nowMilliseconds();

// A new attestation of the fact about `subject`, signed with `secretKey` in the name of
// `signerIdentifier`. The payload is a JSON text of id, subject, fact and issue time.
std::shared_ptr<Attestation> makeAttestation(const std::string& subject, const std::string& source,
                                             const std::string& name, const std::string& value,
                                             const std::string& signerIdentifier,
                                             const crypto::Bytes& secretKey);

// Whether the payload names the attestation's own id and fact (so the signed text and the fields
// cannot be taken apart).
bool payloadMatches(const Attestation& attestation);

// The JSON form in which an account keeps an attestation, and back (nothing for a damaged text).
std::string toStoredForm(const Attestation& attestation);
std::shared_ptr<Attestation> fromStoredForm(const std::string& text);

}  // namespace ovra_mobile_kmp::detail
