// Dividing the core's 32-byte backup key into three text shares, and combining them again.
//
// A share text is the core's base64 text of a 113-byte authenticated Shamir share (see
// platform/shamir/Shamir.hpp for the byte layout). Both operations run on the calling thread, keep no
// state, and may run at the same time on different threads.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "ovra_ios_sdk/core/Data.hpp"

namespace ovra {

// Divides the key into n shares of which any k give it back, and returns the texts of the shares with
// the indices 1, 2 and 3, in that order. The shared message is the key followed by 32 random bytes
// from the core. Throws shamir::Error when the key is not 32 bytes long or n and k are refused by the
// sharing library, and std::invalid_argument when n is below 3.
std::vector<std::string> divideBackupKey(const Data& key, int n, int k);

// Combines three share texts of one division, in any order, into the 32-byte key. All three take
// part: a damaged or foreign share makes the combination fail. Throws shamir::Error when a text does
// not decode to 113 bytes (naming its position, from 1), and BackupKeyCombinationError when the
// shares do not come from one division or do not authenticate.
Data combineBackupKeys(const std::string& first, const std::string& second, const std::string& third);

class BackupKeyCombinationError : public std::runtime_error {
 public:
  BackupKeyCombinationError();
};

}  // namespace ovra
