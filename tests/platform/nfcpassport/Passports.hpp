// Virtual passports for the reader tests, and the outcome of a read.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "platform/nfcpassport/NFCPassportReader.hpp"
#include "platform/nfcpassport/VirtualPassport.hpp"

namespace nfcpassport::testdata {

// Bytes with a JPEG's start and end markers, of the given size: the chip and the reader carry the
// face without decoding it.
inline Bytes faceOfSize(std::size_t size) {
  Bytes face(size);
  for (std::size_t i = 0; i < size; ++i) face[i] = static_cast<std::uint8_t>(i * 31 + 7);
  face[0] = 0xFF, face[1] = 0xD8, face[size - 2] = 0xFF, face[size - 1] = 0xD9;
  return face;
}

inline PassportDetails details(std::size_t faceSize = 20 * 1024) {
  PassportDetails details;
  details.surname = "Eriksson";
  details.givenNames = "Anna Maria";
  details.documentNumber = "L898902C";
  details.nationality = "UTO";
  details.issuingState = "UTO";
  details.dateOfBirth = "690806";
  details.sex = "F";
  details.dateOfExpiry = "940623";
  details.faceJpeg = faceOfSize(faceSize);
  return details;
}

using Read = dispatch::Future<std::shared_ptr<NFCPassportModel>>;

// The read passport; rethrows the read's failure.
inline std::shared_ptr<NFCPassportModel> await(const Read& read) {
  EXPECT_TRUE(read.waitFor(std::chrono::seconds(60))) << "the read did not end";
  return read.get();
}

// The read's error; nullopt when it gave a passport.
inline std::optional<NFCPassportReaderError> failureOf(const Read& read) {
  try {
    await(read);
  } catch (const NFCPassportReaderError& error) {
    return error;
  }
  return std::nullopt;
}

}  // namespace nfcpassport::testdata
