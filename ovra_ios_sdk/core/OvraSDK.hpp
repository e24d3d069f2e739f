// The SDK's entry point for the host.
//
// OvraSDK holds no state and is never made: it only groups the SDK's type-level operations. It is a
// namespace so that each layer of the SDK declares its own entry points in a header of its own (the
// liveness check's and the passport flow's live with those layers); a host calls every one of them
// as OvraSDK::name(...).
#pragma once

namespace ovra::OvraSDK {

// Installs the SDK's hooks on the core library, in this order: the debug and error log, the device
// attestation information, the division and the combination of backup keys. Call it once at
// start-up, before building an account; calling it again installs the same hooks again. Safe from
// any thread.
//
// What the hooks do when the core calls them on its own threads:
// - log: prints the message as one line; the error hook prints a second line, the failure's text.
// - attestation information: runs one device attestation and blocks the calling thread until it
//   ends (some outcomes are delivered on the main queue, so calling it on the main thread is a
//   programming error that stops the process). Gives "keyId", "challenge" and "appattest", all "-"
//   on a device without app attestation, or no keys when the attestation ended without a result.
// - divide backup keys: three share texts of the key with any two sufficing, or an empty list.
// - combine backup keys: the 32-byte key from three share texts, or an empty array.
// A failure of divide or combine is printed as one line and reaches the core only as the empty
// answer.
void initialize();

}  // namespace ovra::OvraSDK
