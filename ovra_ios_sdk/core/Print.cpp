#include "ovra_ios_sdk/core/Print.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/foundation/Console.hpp"
#include "platform/foundation/Precondition.hpp"
#include "platform/ovra_mobile_kmp/Errors.hpp"

namespace ovra {

void print(std::string_view line) { foundation::console::writeLine(line); }

void preconditionFailure(std::string_view message) { foundation::preconditionFailure(message); }

namespace text {

namespace {

// The text between quotes as the platform's debug form writes it: quotes, backslashes and control
// characters escaped, so that a value can never close the quotes or break the line it is printed on.
void appendEscaped(std::string& out, std::string_view text) {
  constexpr char hexDigits[] = "0123456789ABCDEF";
  for (const char character : text) {
    switch (character) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\0':
        out += "\\0";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default: {
        const auto byte = static_cast<unsigned char>(character);
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\u{";
          out += hexDigits[byte >> 4];
          out += hexDigits[byte & 0xF];
          out += '}';
        } else {
          out += character;  // printable ASCII, or a byte of a multi-byte UTF-8 character
        }
      }
    }
  }
}

}  // namespace

// An error's text kept on one line: names in a hostile archive must not be able to forge log lines.
static std::string oneLine(const std::string& text) {
  std::string line;
  line.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      line += escaped;
    } else {
      line.push_back(c);
    }
  }
  return line;
}


std::string describe(const std::optional<std::string>& value) {
  if (!value) return "nil";
  std::string out = "Optional(\"";
  appendEscaped(out, *value);
  out += "\")";
  return out;
}

std::string describe(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Whole numbers below 2^53 print as integers with ".0"; others in shortest round-trip form,
  // switching to exponent notation at 1e16 and below 1e-4 the way Swift does.
  double magnitude = std::fabs(value);
  if (magnitude != 0 && (magnitude >= 1e16 || magnitude < 1e-4)) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    // Swift writes 1e+16 as "1e+16" and 1.5e-05 as "1.5e-05": same as to_chars.
    return text;
  }
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, result.ptr);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string describe(bool value) { return value ? "true" : "false"; }

std::string describe(const std::optional<double>& value) {
  if (!value) return "nil";
  return "Optional(" + describe(*value) + ")";
}

std::string objectDescription(std::string_view className, const void* object) {
  char address[32];
  std::snprintf(address, sizeof address, "0x%016llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(object)));
  return "<ovra_ios_sdk." + std::string(className) + ": " + address + ">";
}

// The core's failures in their own text form ("OvraException(TYPE): message"), others by what().
std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ovra_mobile_kmp::Throwable& failure) {
    return oneLine(failure.toString());
  } catch (const std::exception& failure) {
    return oneLine(failure.what());
  } catch (...) {
    return "Unknown error";
  }
}

}  // namespace text
}  // namespace ovra
