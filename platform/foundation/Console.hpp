// The process console: whole lines to standard output or standard error, safe from any thread.
#pragma once

#include <string_view>

namespace foundation::console {

void writeLine(std::string_view line);
void writeErrorLine(std::string_view line);

}  // namespace foundation::console
