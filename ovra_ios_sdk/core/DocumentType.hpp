// Names of document types, and the keys under which a verification request carries its proofs.
#pragma once

#include <string_view>

namespace ovra {

// Only a holder of constants: the deleted constructor keeps it from being instantiated, and each
// value is a string_view over a string literal, so it stays valid for the whole program.
struct DocumentType {
  DocumentType() = delete;
  static constexpr std::string_view IDCARD = "identity_card";
  static constexpr std::string_view PASSPORT = "passport";
  static constexpr std::string_view DRIVING_LICENSE = "driving_license";
  static constexpr std::string_view APP_SPECIFIC = "app_specific";
  static constexpr std::string_view SOURCE_USER_SPECIFIED = "user_specified";
};

// These name the keys passed to VerificationRequest::Builder::withProofs. That map is keyed by
// std::string, and string_view does not convert implicitly, so a constant must be wrapped as
// std::string(...) to serve as a key.
struct DocumentDataType {
  DocumentDataType() = delete;
  static constexpr std::string_view DOCUMENT_IMAGE_FRONT = "document_image_front";
  static constexpr std::string_view DOCUMENT_IMAGE_BACK = "document_image_back";
  static constexpr std::string_view SELFIE_IMAGE_ONBOARDING = "selfie_image_onboarding";
  static constexpr std::string_view SELFIE_IMAGE = "selfie_image";
  static constexpr std::string_view PASSPORT_IMAGE = "passport_image";
  static constexpr std::string_view DG1 = "dg1";
  static constexpr std::string_view DG2 = "dg2";
  static constexpr std::string_view SOD = "sod";
  static constexpr std::string_view MRZ = "mrz";
};

}  // namespace ovra
