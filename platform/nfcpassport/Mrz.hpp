// The machine-readable zone of a passport (TD3: two lines of 44 characters) and its check digits.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nfcpassport {

// The check digit of an MRZ field (weights 7, 3, 1; A-Z count 10-35, '<' counts 0); nullopt when
// the field holds another character.
std::optional<char> checkDigit(std::string_view field);

// The MRZ information that Basic Access Control keys come from: the document number (padded with
// '<' to 9 characters) and its check digit, then the date of birth and the date of expiry (YYMMDD),
// each with its check digit. Nullopt when a field holds a character the MRZ does not use.
std::optional<std::string> mrzInformation(std::string_view documentNumber, std::string_view dateOfBirth,
                                          std::string_view dateOfExpiry);

struct TD3 {
  std::string documentCode;  // "P" and the type character, e.g. "P<"
  std::string issuingState;  // three letters
  std::string surname;       // blanks as spaces, fillers removed
  std::string givenNames;
  std::string documentNumber;  // fillers removed; with its overflow for numbers above 9 characters
  std::string nationality;
  std::string dateOfBirth;  // YYMMDD
  std::string sex;          // "M", "F" or "<"
  std::string dateOfExpiry;
  std::string optionalData;       // fillers removed (without a document number's overflow)
  bool checkDigitsValid = false;  // every check digit, the composite one included

  // The fields of 88 MRZ characters (line breaks between the lines are allowed); nullopt when the
  // text does not have the TD3 form.
  static std::optional<TD3> parse(std::string_view text);

  // The two lines (88 characters, without a break) of the given fields, check digits computed.
  // Names are upper-cased; characters the MRZ does not carry become '<'.
  std::string compose() const;

  // The MRZ information for Basic Access Control.
  std::string accessKey() const;
};

}  // namespace nfcpassport
