/*
 * Computes MRZ check digits and converts between the 88-character TD3 zone and its fields. valueOf
 * is the shared character table, and digits, capital letters and '<' are the only characters it
 * accepts. checkDigit and TD3::parse reject anything else, and field() replaces it with '<'.
 * TD3::parse slices fixed columns of the two 44-character lines and records whether the check
 * digits match instead of failing on a mismatch. compose writes the same columns back with fresh
 * check digits, and accessKey passes the normalised document number and dates to mrzInformation.
 */
#include "platform/nfcpassport/Mrz.hpp"

#include <algorithm>

namespace nfcpassport {
namespace {

// Digits count 0-9, capital letters 10-35 and the filler 0; any other character, lower case
// included, gives nullopt.
std::optional<int> valueOf(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c == '<') return 0;
  return std::nullopt;
}

// Upper-cases, turns unsupported characters into '<', cuts to width and pads with '<': field("ab
// c", 6) gives "AB<C<<".
std::string field(std::string_view text, std::size_t width) {
  std::string out;
  for (char c : text.substr(0, width)) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    out.push_back(valueOf(c) ? c : '<');
  }
  out.resize(width, '<');
  return out;
}

// Drops trailing fillers, then turns inner ones into spaces: "SMITH<JOHN<<" becomes "SMITH JOHN".
std::string withoutFillers(std::string_view text) {
  std::string out(text);
  while (!out.empty() && out.back() == '<') out.pop_back();
  std::replace(out.begin(), out.end(), '<', ' ');
  return out;
}

// False also when the field holds a character without a value.
bool digitMatches(std::string_view field, char digit) {
  auto expected = checkDigit(field);
  if (!expected) return false;
  // An empty optional field may carry '<' for its check digit.
  return digit == *expected || (digit == '<' && field.find_first_not_of('<') == std::string_view::npos);
}

}  // namespace

// Weights cycle by position: "123" sums 1*7 + 2*3 + 3*1 = 16, giving '6'; an empty field gives
// '0'.
std::optional<char> checkDigit(std::string_view field) {
  static constexpr int weights[] = {7, 3, 1};
  int sum = 0;
  for (std::size_t i = 0; i < field.size(); ++i) {
    auto value = valueOf(field[i]);
    if (!value) return std::nullopt;
    sum += *value * weights[i % 3];
  }
  return static_cast<char>('0' + sum % 10);
}

std::optional<std::string> mrzInformation(std::string_view documentNumber, std::string_view dateOfBirth,
                                          std::string_view dateOfExpiry) {
  std::string number(documentNumber);
  // Short numbers are padded to 9 with fillers; longer ones are kept whole, so the result grows
  // past 24 characters.
  if (number.size() < 9) number.resize(9, '<');
  std::string information;
  // Each part is followed by its own check digit: 9 + 1 + 6 + 1 + 6 + 1 = 24 characters for a
  // 9-character number.
  for (std::string_view part : {std::string_view(number), dateOfBirth, dateOfExpiry}) {
    auto digit = checkDigit(part);
    if (!digit) return std::nullopt;
    information.append(part);
    information.push_back(*digit);
  }
  return information;
}

std::optional<TD3> TD3::parse(std::string_view text) {
  // Line breaks are dropped wherever they occur, before the length is checked.
  std::string mrz;
  for (char c : text) {
    if (c != '\n' && c != '\r') mrz.push_back(c);
  }
  // The first character must be 'P', and every character must have an MRZ value.
  if (mrz.size() != 88 || mrz[0] != 'P') return std::nullopt;
  for (char c : mrz) {
    if (!valueOf(c)) return std::nullopt;
  }
  std::string_view line1 = std::string_view(mrz).substr(0, 44), line2 = std::string_view(mrz).substr(44);
  TD3 td3;
  td3.documentCode = std::string(line1.substr(0, 2));
  td3.issuingState = withoutFillers(line1.substr(2, 3));
  std::string_view names = line1.substr(5);
  // Names split at the first double filler; without one the whole name field is the surname.
  auto separator = names.find("<<");
  td3.surname = withoutFillers(names.substr(0, separator));
  td3.givenNames = separator == std::string_view::npos ? "" : withoutFillers(names.substr(separator + 2));

  std::string_view number = line2.substr(0, 9), optional = line2.substr(28, 14);
  bool valid = true;
  std::string fullNumber(number);
  if (line2[9] == '<' && optional[0] != '<') {
    // A longer document number continues in the optional data, followed by its check digit.
    auto end = optional.find('<');
    if (end == std::string_view::npos || end == 0) return std::nullopt;
    // Characters before the first filler, less the last, which is the check digit: optional
    // "34567<<..." gives end 5, appends "3456" and checks against '7'.
    fullNumber += optional.substr(0, end - 1);
    valid = digitMatches(fullNumber, optional[end - 1]);
    // The overflow is removed from the stored optional data, though the optional-data check below
    // still covers all 14 columns.
    optional = optional.substr(end);
  } else {
    valid = digitMatches(number, line2[9]);
  }
  td3.documentNumber = withoutFillers(fullNumber);
  td3.nationality = withoutFillers(line2.substr(10, 3));
  td3.dateOfBirth = std::string(line2.substr(13, 6));
  td3.sex = std::string(line2.substr(20, 1));
  td3.dateOfExpiry = std::string(line2.substr(21, 6));
  td3.optionalData = withoutFillers(optional);
  // Columns 0-9, 13-19 and 21-42, so nationality and sex are left out.
  std::string composite =
      std::string(line2.substr(0, 10)) + std::string(line2.substr(13, 7)) + std::string(line2.substr(21, 22));
  valid = valid && digitMatches(line2.substr(13, 6), line2[19]) &&
          digitMatches(line2.substr(21, 6), line2[27]) && digitMatches(line2.substr(28, 14), line2[42]) &&
          digitMatches(composite, line2[43]);
  // A mismatch does not reject the MRZ; callers learn of it only through this flag.
  td3.checkDigitsValid = valid;
  return td3;
}

std::string TD3::compose() const {
  // Blanks inside names are no MRZ characters, so field() writes them as fillers.
  std::string name = field(surname + "<<" + givenNames, 39);
  std::string line1 = field(documentCode, 2) + field(issuingState, 3) + name;

  // Numbers up to 9 characters are padded to 9; longer ones keep their full length and their first
  // 9 fill the number field.
  std::string number = field(documentNumber, std::max<std::size_t>(documentNumber.size(), 9));
  std::string optional;
  std::string line2 = number.substr(0, 9);
  if (number.size() > 9) {
    line2.push_back('<');
    // The overflow, the check digit over the whole number and a filler then lead the optional
    // data.
    optional = number.substr(9) + *checkDigit(number) + "<";
  } else {
    line2.push_back(*checkDigit(line2));
  }
  // Overflow and optional data together are cut or padded to 14 columns.
  optional = field(optional + optionalData, 14);
  std::string birth = field(dateOfBirth, 6), expiry = field(dateOfExpiry, 6);
  line2 += field(nationality, 3) + birth + *checkDigit(birth) + field(sex, 1) + expiry + *checkDigit(expiry) +
           optional + *checkDigit(optional);
  std::string composite = line2.substr(0, 10) + line2.substr(13, 7) + line2.substr(21, 22);
  line2.push_back(*checkDigit(composite));
  return line1 + line2;
}

std::string TD3::accessKey() const {
  // field() output holds only MRZ characters, so mrzInformation succeeds and the empty fallback is
  // not reached for these inputs.
  return mrzInformation(field(documentNumber, std::max<std::size_t>(documentNumber.size(), 9)),
                        field(dateOfBirth, 6), field(dateOfExpiry, 6))
      .value_or("");
}

}  // namespace nfcpassport
