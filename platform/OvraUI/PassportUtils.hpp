// Helpers of the passport screens.
#pragma once

#include <string>
#include <string_view>

namespace OvraUI {

class PassportUtils {
 public:
  // The MRZ key that opens a passport chip (Basic Access Control): the document number, padded with
  // "<" to at least 9 characters (a longer one is used whole), and its check digit; the date of birth
  // (YYMMDD) and its check digit; the date of expiry (YYMMDD) and its check digit.
  // Lower-case letters are taken as the upper-case ones of a printed MRZ; any character other than a
  // digit, a letter or "<" counts as a filler ("<", value 0) in the check digit. Never fails; any
  // thread.
  static std::string getMRZKey(std::string_view passportNumber, std::string_view dateOfBirth,
                               std::string_view dateOfExpiry);
};

}  // namespace OvraUI
