// The process console: whole lines to standard output or standard error, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace foundation::console {

void writeLine(std::string_view line);
void writeErrorLine(std::string_view line);

// How a secret (an access key, a document number, a date of birth) is printed: one asterisk for each
// of its characters, so that the line keeps its shape and shows nothing of the value. An absent
// value stays absent.
std::string masked(const std::string& secret);
std::optional<std::string> masked(const std::optional<std::string>& secret);

}  // namespace foundation::console
