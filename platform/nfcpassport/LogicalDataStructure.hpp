// The files of the passport application: their identifiers, and the parsers and builders of
// EF.COM, DG1 (the MRZ) and DG2 (the face). Parsers take untrusted bytes and answer nullopt for
// anything malformed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/nfcpassport/Bytes.hpp"
#include "platform/nfcpassport/Mrz.hpp"

namespace nfcpassport {

enum class DataGroupId {
  COM,
  DG1,
  DG2,
  DG3,
  DG4,
  DG5,
  DG6,
  DG7,
  DG8,
  DG9,
  DG10,
  DG11,
  DG12,
  DG13,
  DG14,
  DG15,
  DG16,
  SOD,
};

// "COM", "DG1" ... "DG16", "SOD".
std::string nameOf(DataGroupId id);
// The elementary file identifier, e.g. 0x011E for EF.COM.
std::uint16_t fileIdentifierOf(DataGroupId id);
// The first tag of the file, e.g. 0x60 for EF.COM, 0x61 for DG1, 0x77 for EF.SOD.
std::uint8_t tagOf(DataGroupId id);
std::optional<DataGroupId> dataGroupOfTag(std::uint8_t tag);
// The data group of a number 1-16.
std::optional<DataGroupId> dataGroupOfNumber(int number);
int numberOf(DataGroupId id);  // 0 for COM and SOD

namespace lds {

struct Com {
  std::string ldsVersion;      // e.g. "0107"
  std::string unicodeVersion;  // e.g. "040000"
  std::vector<DataGroupId> dataGroups;
};

std::optional<Com> parseCom(ByteView file);
Bytes buildCom(const std::vector<DataGroupId>& dataGroups);

// The MRZ text of DG1 (88 characters for a passport).
std::optional<std::string> parseDG1(ByteView file);
Bytes buildDG1(const std::string& mrz);

// The first face image of DG2 (the JPEG or JPEG 2000 bytes inside the face record).
std::optional<Bytes> parseDG2(ByteView file);
// DG2 holding one face record with the given JPEG.
Bytes buildDG2(ByteView jpeg);

}  // namespace lds
}  // namespace nfcpassport
