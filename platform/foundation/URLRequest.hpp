// What to load: a URL, a cache policy and a timeout. Every request is a GET with no header of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/foundation/URL.hpp"

namespace foundation {

struct URLRequest {
  // This platform keeps no response cache, so every policy loads from the origin.
  enum class CachePolicy { useProtocolCachePolicy = 0 };

  explicit URLRequest(URL url, CachePolicy cachePolicy = CachePolicy::useProtocolCachePolicy,
                      double timeoutInterval = 60.0)
      : url(std::move(url)), cachePolicy(cachePolicy), timeoutInterval(timeoutInterval) {}

  URL url;
  CachePolicy cachePolicy;
  // Seconds the whole transfer may take, from resume() to the last byte, before it fails with
  // NSURLErrorTimedOut: a server that trickles its answer cannot hold a task open for longer. A
  // value that is not positive and finite means 60 seconds.
  double timeoutInterval;
  // The most bytes of body the transfer takes, counted after any content encoding is undone; a
  // longer body, or one that inflates to more, fails with NSURLErrorDataLengthExceedsMaximum as
  // soon as it passes the bound. No bound by default.
  std::size_t maximumBodySize = SIZE_MAX;
};

}  // namespace foundation
