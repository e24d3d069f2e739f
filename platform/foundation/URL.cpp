/*
 * Checks URL text by its scheme and character set. The scheme and the decoded path are read back
 * by rescanning the stored text on each call. fileURLWithPath works the other way: it
 * percent-encodes every byte outside the path set, so path() decodes back to the original bytes.
 */
#include "platform/foundation/URL.hpp"

namespace foundation {
namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hexValue(char c) {
  if (isAsciiDigit(c)) return c - '0';
  // Turns a letter into its lowercase form by setting bit 0x20, so 'A' and 'a' both give 10.
  // Callers pass only characters already checked as hex digits.
  return (c | 0x20) - 'a' + 10;
}

bool isUriCharacter(char c) {
  if (isAsciiLetter(c) || isAsciiDigit(c)) return true;
  constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=";
  return allowed.find(c) != std::string_view::npos;
}

// The length of a valid scheme at the start of the text, 0 when there is none.
std::size_t schemeLength(std::string_view text) {
  if (text.empty() || !isAsciiLetter(text[0])) return 0;
  std::size_t length = 1;
  while (length < text.size() && (isAsciiLetter(text[length]) || isAsciiDigit(text[length]) ||
                                  text[length] == '+' || text[length] == '-' || text[length] == '.')) {
    ++length;
  }
  // The ':' must follow the scheme directly. "http:x" gives 4, while "http" alone or "1http:" give
  // 0.
  return length < text.size() && text[length] == ':' ? length : 0;
}

bool hasOnlyUriCharacters(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      // A "%" needs two hex digits after it, so "%4" at the end or "%zz" refuse the whole text. On
      // success, i skips both digits.
      if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
      i += 2;
    } else if (!isUriCharacter(text[i])) {
      return false;
    }
  }
  return true;
}

std::string percentDecoded(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "%" with fewer than two characters after it is copied as it is.
    if (text[i] == '%' && i + 2 < text.size()) {  // escapes were checked when the URL was made
      decoded.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      decoded.push_back(text[i]);
    }
  }
  return decoded;
}

// What a path segment may hold unescaped: the unreserved characters, the sub-delimiters, ":" and
// "@", and the "/" between segments.
bool isPathCharacter(char c) {
  if (isAsciiLetter(c) || isAsciiDigit(c)) return true;
  constexpr std::string_view allowed = "-._~!$&'()*+,;=:@/";
  return allowed.find(c) != std::string_view::npos;
}

std::string percentEncodedPath(std::string_view path) {
  constexpr char hexDigits[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(path.size());
  for (char c : path) {
    if (isPathCharacter(c)) {
      encoded.push_back(c);
    } else {
      const auto byte = static_cast<unsigned char>(c);
      // Writes the high nibble, then the low one. A space (0x20) becomes "%20" and "%" (0x25)
      // becomes "%25", so path() restores both.
      encoded += {'%', hexDigits[byte >> 4], hexDigits[byte & 0x0F]};
    }
  }
  return encoded;
}

}  // namespace

URL URL::fileURLWithPath(const std::filesystem::path& path, bool isDirectory) {
  std::filesystem::path absolute = path;
  if (!absolute.is_absolute()) {
    std::error_code error;
    absolute = std::filesystem::absolute(path, error);
    // When the current folder cannot be found, the relative path is joined to "/" so the URL is
    // still absolute.
    if (error) absolute = std::filesystem::path("/") / path;  // no current folder: taken from the root
  }
  std::string text = "file://" + percentEncodedPath(absolute.string());
  if (isDirectory && !text.ends_with('/')) text.push_back('/');
  return URL(std::move(text));
}

std::optional<URL> URL::fromString(std::string_view text) {
  // The scheme and the character set are checked first. "#" is an allowed character, so a second
  // "#" needs its own check below.
  if (schemeLength(text) == 0 || !hasOnlyUriCharacters(text)) return std::nullopt;
  const auto fragment = text.find('#');
  if (fragment != std::string_view::npos && text.find('#', fragment + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  return URL(std::string(text));
}

std::string URL::scheme() const { return text_.substr(0, schemeLength(text_)); }

std::string URL::path() const {
  std::string_view rest = std::string_view(text_).substr(schemeLength(text_) + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with("//")) {
    const auto pathStart = rest.find('/', 2);
    rest = pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
  }
  return percentDecoded(rest);
}

}  // namespace foundation
