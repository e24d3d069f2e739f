// What to load: a URL, a cache policy and a timeout. Every request is a GET with no header of its own.
#pragma once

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
  // Seconds the transfer may stay idle (connecting, or receiving nothing) before it fails with
  // NSURLErrorTimedOut. A value that is not positive and finite means 60 seconds.
  double timeoutInterval;
};

}  // namespace foundation
