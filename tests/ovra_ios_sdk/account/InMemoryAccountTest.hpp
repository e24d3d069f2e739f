// A fixture with one in-memory sandbox account on a fresh simulated network.
#pragma once

#include <gtest/gtest.h>

#include "ovra_ios_sdk/Account.hpp"
#include "platform/ovra_mobile_kmp/Testing.hpp"

namespace ovra {

class InMemoryAccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ovra_mobile_kmp::testing::resetNetwork();
    account = Account::Builder().withEnvironment(Environment::sandbox).withStoragePath("").build();
  }
  void TearDown() override {
    dispatch::awaitResult(account->close());
    ovra_mobile_kmp::testing::resetNetwork();
  }

  std::shared_ptr<Account> account;
};

}  // namespace ovra
