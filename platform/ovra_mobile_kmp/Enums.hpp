// The core's enumerations. They cross to and from the SDK by position (the underlying value).
#pragma once

namespace ovra_mobile_kmp {

// The server environment of an account. Each environment is a separate network: identities,
// messages, uploads and backups of one are unknown to the others.
enum class Environment : int { review = 0, staging = 1, sandbox = 2, production = 3 };

enum class ResponseStatus : int { none = 0, pending = 1, accepted = 2, rejected = 3, verified = 4 };

// Development mode of an account: `enabled` (position 0) makes the passport verifier answer every
// request with `verified`; `disabled` switches it off again.
enum class DevMode : int { enabled = 0, disabled = 1 };

}  // namespace ovra_mobile_kmp
