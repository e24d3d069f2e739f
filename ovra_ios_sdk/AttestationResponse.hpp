// AttestationResponse: the answer to an attestation request. Its builder, getters and threads are
// those of ResponseModel.
#pragma once

#include <memory>

#include "ovra_ios_sdk/ResponseModel.hpp"

namespace ovra_mobile_kmp {
class AttestationResponse;
}  // namespace ovra_mobile_kmp

namespace ovra {

class AttestationResponse final
    : public ResponseModel<AttestationResponse, ovra_mobile_kmp::AttestationResponse> {
 public:
  // SDK-internal: wraps a core response, which the new object holds for its whole life.
  AttestationResponse(const internal::ModelKey& key,
                      std::shared_ptr<ovra_mobile_kmp::AttestationResponse> attestationResponse);
};

extern template class ResponseModel<AttestationResponse, ovra_mobile_kmp::AttestationResponse>;

}  // namespace ovra
