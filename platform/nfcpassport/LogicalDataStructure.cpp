/*
 * Maps each DataGroupId to its name, number, file identifier and leading tag, and parses and
 * builds the EF.COM, DG1 and DG2 files. Parsers descend through nested TLV objects with
 * tlv::readTagged, readAll and find, and answer nullopt at the first layer that is missing or
 * malformed. Builders nest tlv::encode calls along the same path the matching parser descends. The
 * numbering functions rely on DG1 to DG16 being consecutive enumerators. tagOf and dataGroupOfTag
 * share the dataGroupTags table, indexed by number minus one.
 */
#include "platform/nfcpassport/LogicalDataStructure.hpp"

#include "platform/nfcpassport/Tlv.hpp"

namespace nfcpassport {
namespace {

// dg1Tag and dg2Tag equal the first two entries of dataGroupTags, so both routes give the same tag
// for DG1 and DG2.
constexpr std::uint32_t comTag = 0x60, dg1Tag = 0x61, dg2Tag = 0x75, sodTag = 0x77;
// Indexed by data group number minus one: entry 0 belongs to DG1 and entry 15 to DG16.
constexpr std::uint8_t dataGroupTags[] = {0x61, 0x75, 0x63, 0x76, 0x65, 0x66, 0x67, 0x68,
                                          0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70};

std::string text(ByteView bytes) { return std::string(bytes.begin(), bytes.end()); }
Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Appends the low `width` bytes of value, most significant first; e.g. 0x0102 with width 4 appends
// 00 00 01 02, and bytes above width are dropped.
void appendNumber(Bytes& out, std::uint32_t value, int width) {
  for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Reads `width` bytes big-endian from `at`, the inverse of appendNumber; callers keep at + width
// inside bytes, as faceImage does with its size check.
std::uint32_t numberAt(ByteView bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = 0; i < width; ++i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

// The children of the object with `tag` found among `objects`.
std::optional<std::vector<tlv::Object>> childrenOf(const std::vector<tlv::Object>& objects,
                                                   std::uint32_t tag) {
  // Nullopt both when no object has the tag and when its value does not parse as a sequence of TLV
  // objects.
  auto object = tlv::find(objects, tag);
  if (!object) return std::nullopt;
  return tlv::readAll(object->value);
}

// The image inside an ISO/IEC 19794-5 face record: a 14-byte general header, then per face a
// 20-byte information block, 8 bytes per feature point and a 12-byte image information block.
std::optional<Bytes> faceImage(ByteView record) {
  constexpr std::size_t header = 14, information = 20, imageInformation = 12;
  // Rejects a record too short for one face without feature points, or one not starting with
  // 'F','A','C',0.
  if (record.size() < header + information + imageInformation ||
      text(record.first(4)) != std::string("FAC\0", 4)) {
    return std::nullopt;
  }
  // The block length counts from the end of the general header, so it covers the information
  // block, the feature points, the image information and the image.
  std::size_t blockLength = numberAt(record, header, 4);
  std::size_t featurePoints = numberAt(record, header + 4, 2);
  // E.g. with two feature points the image starts at 14 + 20 + 16 + 12 = 62.
  std::size_t imageStart = header + information + 8 * featurePoints + imageInformation;
  // The block must reach at least the image start and stay inside the record; only the first
  // face's block is read.
  if (blockLength < imageStart - header || blockLength > record.size() - header) return std::nullopt;
  // E.g. a 1046-byte record with block length 1032 and no feature points gives 1032 - 32 = 1000
  // image bytes from offset 46.
  std::size_t imageLength = blockLength - (imageStart - header);
  if (imageLength == 0) return std::nullopt;
  auto image = record.subspan(imageStart, imageLength);
  return Bytes(image.begin(), image.end());
}

}  // namespace

std::string nameOf(DataGroupId id) {
  if (id == DataGroupId::COM) return "COM";
  if (id == DataGroupId::SOD) return "SOD";
  return "DG" + std::to_string(numberOf(id));
}

int numberOf(DataGroupId id) {
  if (id == DataGroupId::COM || id == DataGroupId::SOD) return 0;
  // DG2 gives 2 - 1 + 1 = 2, which only holds while the DG enumerators stay consecutive after COM.
  return static_cast<int>(id) - static_cast<int>(DataGroupId::DG1) + 1;
}

std::optional<DataGroupId> dataGroupOfNumber(int number) {
  // Outside 1 to 16 there is no data group, so COM and SOD never come from a number.
  if (number < 1 || number > 16) return std::nullopt;
  return static_cast<DataGroupId>(static_cast<int>(DataGroupId::DG1) + number - 1);
}

std::uint16_t fileIdentifierOf(DataGroupId id) {
  if (id == DataGroupId::COM) return 0x011E;
  if (id == DataGroupId::SOD) return 0x011D;
  // Data group files sit at 0x0100 plus their number, e.g. DG2 at 0x0102.
  return static_cast<std::uint16_t>(0x0100 + numberOf(id));
}

std::uint8_t tagOf(DataGroupId id) {
  if (id == DataGroupId::COM) return comTag;
  if (id == DataGroupId::SOD) return sodTag;
  // COM and SOD returned above, so numberOf is 1 to 16 here and the index stays within the table.
  return dataGroupTags[numberOf(id) - 1];
}

std::optional<DataGroupId> dataGroupOfTag(std::uint8_t tag) {
  if (tag == comTag) return DataGroupId::COM;
  if (tag == sodTag) return DataGroupId::SOD;
  // A tag in neither constant nor table gives nullopt.
  for (int number = 1; number <= 16; ++number) {
    if (dataGroupTags[number - 1] == tag) return dataGroupOfNumber(number);
  }
  return std::nullopt;
}

namespace lds {

std::optional<Com> parseCom(ByteView file) {
  auto com = tlv::readTagged(file, comTag);
  if (!com) return std::nullopt;
  auto objects = tlv::readAll(com->value);
  if (!objects) return std::nullopt;
  // The version and Unicode objects may be absent and then become empty strings; only the tag list
  // is required.
  auto version = tlv::find(*objects, 0x5F01);
  auto unicode = tlv::find(*objects, 0x5F36);
  auto list = tlv::find(*objects, 0x5C);
  if (!list) return std::nullopt;
  Com result{version ? text(version->value) : "", unicode ? text(unicode->value) : "", {}};
  // Each list byte is one tag; an unknown tag, or one naming COM or SOD, rejects the whole file
  // instead of being skipped.
  for (auto tag : list->value) {
    auto id = dataGroupOfTag(tag);
    if (!id || *id == DataGroupId::COM || *id == DataGroupId::SOD) return std::nullopt;
    result.dataGroups.push_back(*id);
  }
  return result;
}

// Writes the version strings "0107" and "040000" and one tag byte per listed group, in the given
// order and with duplicates kept.
Bytes buildCom(const std::vector<DataGroupId>& dataGroups) {
  Bytes tags;
  for (auto id : dataGroups) tags.push_back(tagOf(id));
  return tlv::encode(comTag, concat({tlv::encode(0x5F01, bytesOf("0107")),
                                     tlv::encode(0x5F36, bytesOf("040000")), tlv::encode(0x5C, tags)}));
}

std::optional<std::string> parseDG1(ByteView file) {
  auto dg1 = tlv::readTagged(file, dg1Tag);
  if (!dg1) return std::nullopt;
  auto mrz = tlv::readTagged(dg1->value, 0x5F1F);
  // The MRZ object must fill DG1's value exactly, so trailing bytes after it reject the file.
  if (!mrz || mrz->totalLength != dg1->value.size()) return std::nullopt;
  // The text itself is not checked here; NFCPassportModel::passportMRZ passes it on to TD3::parse.
  return text(mrz->value);
}

Bytes buildDG1(const std::string& mrz) { return tlv::encode(dg1Tag, tlv::encode(0x5F1F, bytesOf(mrz))); }

std::optional<Bytes> parseDG2(ByteView file) {
  auto dg2 = tlv::readTagged(file, dg2Tag);
  if (!dg2) return std::nullopt;
  auto group = tlv::readAll(dg2->value);
  if (!group) return std::nullopt;
  // Descends through the 0x7F61 object and then the 0x7F60 object inside it, taking at each level
  // the object that find returns.
  auto templates = childrenOf(*group, 0x7F61);
  if (!templates) return std::nullopt;
  auto face = childrenOf(*templates, 0x7F60);
  if (!face) return std::nullopt;
  auto record = tlv::find(*face, 0x5F2E);
  // The face record is accepted under either tag, 0x5F2E tried first.
  if (!record) record = tlv::find(*face, 0x7F2E);
  if (!record) return std::nullopt;
  return faceImage(record->value);
}

Bytes buildDG2(ByteView jpeg) {
  constexpr std::uint32_t header = 14, information = 20, imageInformation = 12;
  // Block length counts everything after the 14-byte general header: a 1000-byte JPEG gives 20 +
  // 12 + 1000 = 1032.
  auto blockLength = static_cast<std::uint32_t>(information + imageInformation + jpeg.size());
  Bytes record{'F', 'A', 'C', 0, '0', '1', '0', 0};
  // Total record length, e.g. 14 + 1032 = 1046.
  appendNumber(record, header + blockLength, 4);
  appendNumber(record, 1, 2);  // one face
  appendNumber(record, blockLength, 4);
  // After the 4-byte block length, 16 zeros complete the 20-byte information block; the zero
  // feature-point count at offset 18 is where faceImage reads it.
  record.resize(record.size() + information - 4, 0);  // no feature points, nothing unspecified
  record.push_back(0x01);                             // full frontal face image
  record.push_back(0x00);                             // JPEG
  // Ten zeros after the two type bytes complete the 12-byte image information block.
  record.resize(record.size() + imageInformation - 2, 0);
  record.insert(record.end(), jpeg.begin(), jpeg.end());

  Bytes biometricHeader =
      tlv::encode(0xA1, concat({tlv::encode(0x80, Bytes{0x01, 0x01}), tlv::encode(0x81, Bytes{0x02}),
                                tlv::encode(0x87, Bytes{0x01, 0x01}), tlv::encode(0x88, Bytes{0x00, 0x08})}));
  Bytes instance = tlv::encode(0x7F60, concat({biometricHeader, tlv::encode(0x5F2E, record)}));
  // The 0x02 object with value 1 precedes the single instance, then 0x7F61 and DG2's tag wrap
  // both, giving the path parseDG2 descends.
  return tlv::encode(dg2Tag, tlv::encode(0x7F61, concat({tlv::encode(0x02, Bytes{0x01}), instance})));
}

}  // namespace lds
}  // namespace nfcpassport
