// A URL made from text, checked when it is made.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

class URL {
 public:
  // The URL for the text, or absent when the text is not one. A URL here is an absolute URI:
  // - a scheme (a letter, then letters, digits, "+", "-" or "."), then ":";
  // - then only characters a URI may hold: letters, digits, "-._~", the delimiters ":/?#[]@" and
  //   "!$&'()*+,;=", and "%" followed by two hexadecimal digits;
  // - at most one "#" (the fragment holds no other).
  // So empty text, spaces, quotes, braces, non-ASCII characters, a bare "%" and text without a
  // scheme ("example.com/a") are refused; nothing is escaped on the caller's behalf.
  static std::optional<URL> fromString(std::string_view text);

  // The "file" URL of a local path: "file://" and the path, made absolute against the current
  // folder when it is relative, with every byte a path may not hold as it is (spaces, "%", "?", "#",
  // non-ASCII, ...) percent-encoded, so that path() gives the path back. A folder (`isDirectory`)
  // ends in "/": fileURLWithPath("/a b", true) is "file:///a%20b/".
  static URL fileURLWithPath(const std::filesystem::path& path, bool isDirectory);

  // The text the URL was made from.
  const std::string& absoluteString() const { return text_; }
  // The scheme as written ("https").
  std::string scheme() const;
  // The path with percent escapes decoded: after the authority ("//host:port") when there is one,
  // up to the query or fragment. "file:///a/b%20c" gives "/a/b c"; "https://host" gives "".
  std::string path() const;

  bool operator==(const URL&) const = default;

 private:
  explicit URL(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace foundation
