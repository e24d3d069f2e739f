/*
 * Builds the MRZ key that opens the chip from a passport number and two dates: each field followed
 * by its check digit, with the number upper-cased and padded with '<' to nine characters.
 */
#include "platform/OvraUI/PassportUtils.hpp"

#include <cctype>

namespace OvraUI {
namespace {

constexpr std::size_t kDocumentNumberLength = 9;

std::string upperCased(std::string_view text) {
  std::string result(text);
  for (char& character : result) {
    character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
  }
  return result;
}

int characterValue(char character) {
  if (character >= '0' && character <= '9') return character - '0';
  if (character >= 'A' && character <= 'Z') return character - 'A' + 10;
  // Any other character, including '<' and lowercase letters in the dates, counts as 0.
  return 0;
}

// Weights 7, 3, 1 repeating over the field's character values, the sum modulo 10.
char checkDigit(std::string_view field) {
  static constexpr int kWeights[] = {7, 3, 1};
  int sum = 0;
  for (std::size_t index = 0; index < field.size(); ++index) {
    sum += characterValue(field[index]) * kWeights[index % 3];
  }
  // Example: "520727" gives 5*7 + 2*3 + 0*1 + 7*7 + 2*3 + 7*1 = 103, so the digit is '3'.
  return static_cast<char>('0' + sum % 10);
}

std::string withCheckDigit(const std::string& field) { return field + checkDigit(field); }

}  // namespace

std::string PassportUtils::getMRZKey(std::string_view passportNumber, std::string_view dateOfBirth,
                                     std::string_view dateOfExpiry) {
  std::string documentNumber = upperCased(passportNumber);
  // A longer number is kept whole, not cut to nine characters.
  if (documentNumber.size() < kDocumentNumberLength) documentNumber.resize(kDocumentNumberLength, '<');
  return withCheckDigit(documentNumber) + withCheckDigit(std::string(dateOfBirth)) +
         withCheckDigit(std::string(dateOfExpiry));
}

}  // namespace OvraUI
