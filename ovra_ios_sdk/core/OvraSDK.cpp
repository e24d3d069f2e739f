/*
 * Connects the core library to the SDK. initialize registers four hooks that the core calls later
 * on its own threads. Logging goes through print, attestation information comes from attestDevice,
 * and backup keys are split and rejoined by divideBackupKey and combineBackupKeys. The attestation
 * hook turns the asynchronous attestation into a blocking call, using a semaphore shared with its
 * completion. The divide and combine hooks print any exception and return an empty answer.
 */
#include "ovra_ios_sdk/core/OvraSDK.hpp"

#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ovra_ios_sdk/core/AppAttestation.hpp"
#include "ovra_ios_sdk/core/BackupKeySharing.hpp"
#include "ovra_ios_sdk/core/CoreByteArray.hpp"
#include "ovra_ios_sdk/core/Print.hpp"
#include "platform/dispatch/Dispatch.hpp"
#include "platform/ovra_mobile_kmp/ByteArray.hpp"
#include "platform/ovra_mobile_kmp/Errors.hpp"
#include "platform/ovra_mobile_kmp/OvraSdkKMP.hpp"

namespace ovra {

namespace {

using ovra_mobile_kmp::OvraSdkKMP;
using AttestationInformation = std::map<std::string, std::string>;

void debugLogHook(const std::string& message) { print(message); }

void errorLogHook(const std::string& message, const std::shared_ptr<ovra_mobile_kmp::Throwable>& error) {
  print(message);
  print(error ? error->toString() : "nil");
}

AttestationInformation attestationInformationHook() {
  // This check must come first. Waiting here while outcomes are delivered on the main queue would
  // block forever.
  if (dispatch::isMainThread()) {
    preconditionFailure(
        "the attestation information hook blocks until outcomes delivered on the main queue; "
        "it must not run on the main thread");
  }
  // Shared with the completion, which may still be returning when the wait ends.
  struct Run {
    dispatch::Semaphore finished{0};
    AttestationInformation information;
  };
  auto run = std::make_shared<Run>();
  attestDevice([run](std::optional<AttestationResult> result, std::optional<devicecheck::DCError>) {
    // With no result the map stays empty, and the error is not inspected.
    if (result) {
      run->information["keyId"] = result->keyId;
      run->information["challenge"] = result->challenge;
      run->information["appattest"] = result->attestation;
    }
    // The completion signals on every outcome. Without this the wait below would never return.
    run->finished.signal();
  });
  run->finished.wait();
  // The completion has finished writing before it signals, so moving the map out does not race
  // with it.
  return std::move(run->information);
}

std::vector<std::string> divideBackupKeysHook(const std::shared_ptr<ovra_mobile_kmp::ByteArray>& key) {
  try {
    // The key is converted to Data and split with the arguments 3 and 2. Any exception falls
    // through to the catch below.
    return divideBackupKey(toData(key), 3, 2);
  } catch (const std::exception& error) {
    print(error.what());
    return {};
  }
}

std::shared_ptr<ovra_mobile_kmp::ByteArray> combineBackupKeysHook(const std::string& first,
                                                                  const std::string& second,
                                                                  const std::string& third) {
  try {
    return toCoreByteArray(combineBackupKeys(first, second, third));
  } catch (const std::exception& error) {
    print(error.what());
    // Failure is reported to the core only as an empty byte array built from empty Data.
    return toCoreByteArray(Data{});
  }
}

}  // namespace

void OvraSDK::initialize() {
  // The log hooks are registered first, so they are in place before the other hooks can be used.
  OvraSdkKMP::companion().setupLog(debugLogHook, errorLogHook);
  OvraSdkKMP::companion().setOnAttatestationInfo(attestationInformationHook);
  OvraSdkKMP::companion().setOnDivideBackupKeys(divideBackupKeysHook);
  OvraSdkKMP::companion().setOnCombineBackupKeys(combineBackupKeysHook);
}

}  // namespace ovra
