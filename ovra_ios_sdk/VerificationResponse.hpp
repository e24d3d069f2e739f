// VerificationResponse: the answer to a verification request (the environment's verifier answers a
// passport request this way). Its builder, getters and threads are those of ResponseModel.
#pragma once

#include <memory>

#include "ovra_ios_sdk/ResponseModel.hpp"

namespace ovra_mobile_kmp {
class VerificationResponse;
}  // namespace ovra_mobile_kmp

namespace ovra {

class VerificationResponse final
    : public ResponseModel<VerificationResponse, ovra_mobile_kmp::VerificationResponse> {
 public:
  // SDK-internal: wraps a core response, which the new object holds for its whole life.
  VerificationResponse(const internal::ModelKey& key,
                       std::shared_ptr<ovra_mobile_kmp::VerificationResponse> verificationResponse);
};

extern template class ResponseModel<VerificationResponse, ovra_mobile_kmp::VerificationResponse>;

}  // namespace ovra
