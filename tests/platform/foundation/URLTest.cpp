/*
 * Checks URL parsing, its accessors, and the building of file URLs. fromString accepts only
 * absolute URIs and keeps their text exactly. scheme() and path() pull out parts, with the path
 * percent-decoded. fileURLWithPath escapes a file path into a URL that fromString reads back to
 * the same path.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/foundation/URL.hpp"

namespace foundation {
namespace {

struct ValidityCase {
  const char* text;
  bool valid;
};

TEST(URL, AcceptsAbsoluteUrisAndRefusesEverythingElse) {
  // A scheme is a letter followed by letters, digits, '+', '-' or '.', then a colon, and nothing
  // need follow, so "http:" passes. A '%' needs two hex digits after it, and a second '#' is
  // refused.
  const ValidityCase cases[] = {
      {"https://example.com/a/b?x=1&y=%20#top", true},
      {"http://127.0.0.1:8080/", true},
      {"http://[::1]:80/", true},
      {"file:///var/mobile/StoreKit/sandboxReceipt", true},
      {"mailto:someone@example.com", true},
      {"x-custom+1.scheme:opaque", true},
      {"http:", true},
      {"", false},
      {" ", false},
      {"example.com/path", false},         // no scheme
      {"/relative/path", false},           // no scheme
      {"1http://example.com", false},      // a scheme starts with a letter
      {"ht tp://example.com", false},      // a space in the scheme
      {"http://example.com/a b", false},   // a space
      {"http://example.com/a\tb", false},  // a control character
      {"http://example.com/\"q\"", false},
      {"http://example.com/{x}", false},
      {"http://example.com/a|b", false},
      {"http://example.com/a\\b", false},
      {"http://example.com/<a>", false},
      {"http://example.com/caf\xc3\xa9", false},  // non-ASCII is not escaped for the caller
      {"http://example.com/%", false},
      {"http://example.com/%4", false},
      {"http://example.com/%zz", false},
      {"http://example.com/a#b#c", false},
  };
  // Every valid text must come back unchanged from absoluteString, so parsing neither normalizes
  // nor re-escapes.
  for (const auto& c : cases) {
    const auto url = URL::fromString(c.text);
    EXPECT_EQ(url.has_value(), c.valid) << "'" << c.text << "'";
    if (url) {
      EXPECT_EQ(url->absoluteString(), c.text);
    }
  }
}

struct PartsCase {
  const char* text;
  const char* scheme;
  const char* path;
};

TEST(URL, GivesTheSchemeAndTheDecodedPath) {
  // The path is percent-decoded ("%20" to a space, "%41" to "A") and leaves out the host, query
  // and fragment. It is empty when none is written, and for an opaque URI such as mailto it is the
  // part after the colon. The scheme keeps its case as written.
  const PartsCase cases[] = {
      {"file:///var/StoreKit/sandboxReceipt", "file", "/var/StoreKit/sandboxReceipt"},
      {"file:///a/b%20c/%41", "file", "/a/b c/A"},
      {"https://host:443/p/q?sandboxReceipt#frag", "https", "/p/q"},
      {"https://host", "https", ""},
      {"https://host?x", "https", ""},
      {"HTTP://host/x", "HTTP", "/x"},
      {"mailto:a@b.c", "mailto", "a@b.c"},
  };
  for (const auto& c : cases) {
    const auto url = URL::fromString(c.text);
    ASSERT_TRUE(url) << c.text;
    EXPECT_EQ(url->scheme(), c.scheme) << c.text;
    EXPECT_EQ(url->path(), c.path) << c.text;
  }
}

struct FileUrlCase {
  const char* path;
  bool isDirectory;
  const char* text;
};

TEST(URL, FileUrlEncodesWhatAUrlMayNotHoldAndGivesThePathBack) {
  const FileUrlCase cases[] = {
      {"/docs/backup", true, "file:///docs/backup/"},
      {"/docs/backup/", true, "file:///docs/backup/"},
      {"/docs/a.ovra_backup", false, "file:///docs/a.ovra_backup"},
      {"/", true, "file:///"},
      {"/a b/100%/c?d#e", false, "file:///a%20b/100%25/c%3Fd%23e"},
      {"/caf\xc3\xa9/[x]\\{y}\"z\"|<>^`\t", false,
       "file:///caf%C3%A9/%5Bx%5D%5C%7By%7D%22z%22%7C%3C%3E%5E%60%09"},
      {"/keep-._~!$&'()*+,;=:@", false, "file:///keep-._~!$&'()*+,;=:@"},
  };
  for (const auto& c : cases) {
    const URL url = URL::fileURLWithPath(c.path, c.isDirectory);
    EXPECT_EQ(url.absoluteString(), c.text) << c.path;
    // What it makes is a URL that reads back the same way, with the path as given.
    const auto parsed = URL::fromString(url.absoluteString());
    ASSERT_TRUE(parsed) << c.path;
    EXPECT_EQ(parsed->scheme(), "file");
    std::string expectedPath = c.path;
    // The expected path gains a slash only for a directory not already ending in one, matching the
    // single slash in the text.
    if (c.isDirectory && !expectedPath.ends_with('/')) expectedPath += '/';
    EXPECT_EQ(parsed->path(), expectedPath) << c.path;
  }
}

TEST(URL, FileUrlOfARelativePathStartsAtTheCurrentFolder) {
  const URL url = URL::fileURLWithPath("some dir/x", false);
  // A relative path is resolved against the process's current directory at the time of the call,
  // then encoded like an absolute one.
  EXPECT_EQ(url.path(), (std::filesystem::current_path() / "some dir/x").string());
  EXPECT_TRUE(url.absoluteString().starts_with("file:///"));
}

}  // namespace
}  // namespace foundation
