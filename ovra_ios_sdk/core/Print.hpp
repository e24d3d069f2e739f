// Console lines and the text forms in which the SDK prints values.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace ovra {

// Writes one whole line to standard output; safe from any thread.
void print(std::string_view line);

// A programming error of the caller: writes "Fatal error: " and the message to standard error and
// stops the process.
[[noreturn]] void preconditionFailure(std::string_view message);

namespace text {

// Optional("value") with the value quoted, or nil. Inside the quotes `"` and `\` are escaped with a
// backslash, tab, line feed, carriage return and NUL as \t, \n, \r, \0, other control characters as
// \u{1B}; other characters are kept.
std::string describe(const std::optional<std::string>& value);
// The shortest decimal text that reads back to the same double, with ".0" for whole numbers;
// "inf", "-inf" and "nan" for the special values.
std::string describe(double value);
std::string describe(bool value);
// Optional(value) or nil, the value in its own text form.
std::string describe(const std::optional<double>& value);
// An error's default text: the core's failures in their own form ("OvraException(TYPE): message"),
// other exceptions by what(), kept on one line (control characters escaped) so that outside text
// cannot forge log lines. Read a failure while holding the future that carried it.
std::string describe(const std::exception_ptr& error);
// An object's default description: <ovra_ios_sdk.ClassName: 0x...>.
std::string objectDescription(std::string_view className, const void* object);

}  // namespace text
}  // namespace ovra
