// Shared fixture of the core's tests: a fresh network, a private storage directory, accounts that
// are created and registered, and waits on futures with a generous timeout.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dispatch/Future.hpp"
#include "platform/ovra_mobile_kmp/OvraMobileKmp.hpp"
#include "platform/ovra_mobile_kmp/Testing.hpp"

namespace ovra_mobile_kmp::test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

inline constexpr auto patience = 30s;

template <class T>
T await(const dispatch::Future<T>& future) {
  if (!future.waitFor(patience)) throw std::runtime_error("the future did not complete in time");
  return future.get();
}

// "none" for success, the OvraException type, or "other: <what>".
template <class T>
std::string failureOf(const dispatch::Future<T>& future) {
  if (!future.waitFor(patience)) return "timeout";
  std::exception_ptr error = future.error();
  if (!error) return "none";
  try {
    std::rethrow_exception(error);
  } catch (const OvraException& exception) {
    return exception.type();
  } catch (const std::exception& exception) {
    return std::string("other: ") + exception.what();
  }
}

inline std::shared_ptr<ByteArray> bytes(const std::vector<std::uint8_t>& data) { return toByteArray(data); }

// Collects values handed over by other threads and lets the test wait for a count.
template <class T>
class Inbox {
 public:
  // Notifies under the lock: a waiter that sees the value may destroy the inbox at once.
  void add(T value) {
    std::lock_guard lock(mutex_);
    values_.push_back(std::move(value));
    changed_.notify_all();
  }
  bool waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, patience, [&] { return values_.size() >= count; });
  }
  std::vector<T> values() {
    std::lock_guard lock(mutex_);
    return values_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<T> values_;
};

// Installs log hooks that collect every line ("debug: <message>" or "error: <message> / <failure>").
// The collection is shared with the hooks, so lines that arrive after the test body are harmless.
inline std::shared_ptr<Inbox<std::string>> captureLogs() {
  auto lines = std::make_shared<Inbox<std::string>>();
  OvraSdkKMP::companion().setupLog(
      [lines](const std::string& message) { lines->add("debug: " + message); },
      [lines](const std::string& message, const std::shared_ptr<Throwable>& error) {
        lines->add("error: " + message + " / " + (error ? error->toString() : "none"));
      });
  return lines;
}

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::resetNetwork();
    testing::clearHooks();
    root_ = fs::temp_directory_path() / ("ovra_core_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }

  void TearDown() override {
    testing::clearHooks();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  std::string path(const std::string& name) const { return (root_ / name).string(); }

  std::shared_ptr<Account> makeAccount(const std::string& name,
                                       Environment environment = Environment::staging) {
    auto storage = name.empty() ? std::string() : path(name);
    return std::make_shared<Account>(std::make_shared<PreferenceManager>(storage), environment, storage);
  }

  std::shared_ptr<Account> createdAccount(const std::string& name,
                                          Environment environment = Environment::staging) {
    auto account = makeAccount(name, environment);
    await(account->createAccount());
    return account;
  }

  // Registers with a selfie of its own size, so that each account has a different selfie.
  std::string registerAccount(Account& account, int selfieSize = 16) {
    auto selfie = testing::makeJpeg(selfieSize, selfieSize);
    auto liveness = await(account.verifySelfieImage(bytes(selfie)));
    auto identifier = await(account.register_(bytes(selfie), liveness));
    if (!identifier) throw std::runtime_error("registration gave no identifier");
    return *identifier;
  }

  std::shared_ptr<Account> registeredAccount(const std::string& name,
                                             Environment environment = Environment::staging,
                                             int selfieSize = 16) {
    auto account = createdAccount(name, environment);
    registerAccount(*account, selfieSize);
    return account;
  }

  fs::path root_;
};

}  // namespace ovra_mobile_kmp::test
