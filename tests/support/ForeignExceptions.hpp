// Exceptions that a host's plug-in (a face detection backend, an APDU transport) or a library under
// it may throw, none of them the platform's own, each with the text it carries.
#pragma once

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

struct ForeignException {
  const char* name;
  std::function<void()> raise;
  // what() of the exception; "unknown error" for one that is no std::exception or has no text.
  std::string text;
};

// Shaped like OpenCV's cv::Exception: a std::exception with a text of its own.
class LibraryException : public std::exception {
 public:
  const char* what() const noexcept override {
    return "OpenCV(4.6.0) resize.cpp:4052: error: (-215:Assertion failed) !ssize.empty() in function "
           "'resize'";
  }
};

// A broken exception class: a std::exception whose what() is null.
class NullTextException : public std::exception {
 public:
  const char* what() const noexcept override { return nullptr; }
};

// A host's own error type.
class HostPluginError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline std::vector<ForeignException> foreignExceptions() {
  return {
      {"a library's exception", [] { throw LibraryException(); }, LibraryException().what()},
      {"out of memory", [] { throw std::bad_alloc(); }, std::bad_alloc().what()},
      {"a host's own error", [] { throw HostPluginError("the host's plug-in lost its device"); },
       "the host's plug-in lost its device"},
      {"a std::exception whose what() is null", [] { throw NullTextException(); }, "unknown error"},
      {"no std::exception at all", [] { throw 42; }, "unknown error"},
  };
}

}  // namespace testsupport
