/*
 * Reads backup files under a byte bound, checks the manifest's bracket depth before parsing it,
 * and turns an account snapshot into JSON text and back. readBackupFile is the only function here
 * that touches the file system, and readBackupManifest passes its result to parseBackupManifest.
 * State text reaches parseBackupState already read and decrypted. Every failure leaves through
 * refuse as an OvraException of BACKUP_FAILED. JSON errors are caught and reworded the same way.
 */
#include "platform/ovra_mobile_kmp/BackupFormat.hpp"

#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/ovra_mobile_kmp/Errors.hpp"

namespace ovra_mobile_kmp::detail {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Every failure in this file ends here, so callers see one error type. Because it is [[noreturn]],
// the catch blocks of the parse functions need no return after it.
[[noreturn]] void refuse(const std::string& message) { throw OvraException(Errors::BACKUP_FAILED, message); }

// Whether the JSON text opens no more than `deepest` objects and arrays inside one another; brackets
// inside strings do not count. A parser would pay for every level before the fields are looked at.
bool nestsAtMost(std::string_view text, std::size_t deepest) {
  // Counts brackets opened outside strings. For example, [{"a":[1]}] reaches depth 3, so it passes
  // for a bound of 8 and fails for a bound of 2.
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // A backslash inside a string skips the next character, so an escaped quote does not end the
      // string and the brackets after it stay uncounted.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace

std::string readBackupFile(const fs::path& path, std::uintmax_t largest) {
  const std::string name = path.filename().string();
  std::error_code error;
  // symlink_status does not follow links. A symbolic link, even one pointing to a regular file, is
  // therefore refused as missing, as are a directory and an absent path.
  auto status = fs::symlink_status(path, error);
  if (error || !fs::is_regular_file(status)) refuse(name + " is missing");
  std::ifstream in(path, std::ios::binary);
  if (!in) refuse(name + " is missing");
  // Read one byte past the bound, so that a file that grew after a size check is caught as well.
  std::string content(static_cast<std::size_t>(std::min<std::uintmax_t>(largest, 1u << 20)), '\0');
  std::size_t length = 0;
  while (true) {
    // When the buffer is full, the loop stops if it already holds largest + 1 bytes. Otherwise it
    // doubles the buffer, capped at largest + 1. For largest = 3 MiB the buffer grows 1 MiB, 2
    // MiB, then 3 MiB + 1.
    if (length == content.size()) {
      if (content.size() > largest) break;
      content.resize(static_cast<std::size_t>(std::min<std::uintmax_t>(content.size() * 2, largest + 1)));
    }
    in.read(content.data() + length, static_cast<std::streamsize>(content.size() - length));
    length += static_cast<std::size_t>(in.gcount());
    if (!in) break;
  }
  if (length > largest) refuse(name + " is too large");
  content.resize(length);
  return content;
}

BackupManifest readBackupManifest(const fs::path& directory) {
  return parseBackupManifest(readBackupFile(directory / "manifest.json", largestBackupManifest));
}

BackupManifest parseBackupManifest(std::string_view text) {
  if (!nestsAtMost(text, deepestBackupManifestNesting)) refuse("the backup manifest nests too deep");
  // With exceptions turned off, text that does not parse gives a discarded value. The first at()
  // on that value throws a json::exception, so the text is reported as damaged, like a missing or
  // mistyped field.
  json manifest = json::parse(text, nullptr, false);
  try {
    return {manifest.at("format").get<std::string>(), manifest.at("version").get<int>(),
            manifest.at("environment").get<std::string>(), manifest.at("identifier").get<std::string>(),
            manifest.at("backupId").get<std::string>()};
  } catch (const json::exception&) {
    refuse("the backup manifest is damaged");
  }
}

std::string serialiseBackupState(const Snapshot& snapshot) {
  json records = json::array();
  for (const auto& record : snapshot.records) {
    records.push_back({{"key", record.key},
                       {"value", record.value},
                       {"mime", record.mime},
                       {"sensitive", record.sensitive}});
  }
  json attestations = json::array();
  for (const auto& attestation : snapshot.attestations) {
    attestations.push_back({{"id", attestation.id}, {"body", attestation.body}});
  }
  json settings = json::object();
  for (const auto& [key, value] : snapshot.settings) settings[key] = value;
  return json{{"identity",
               {{"secretKey", crypto::toBase64(snapshot.identity.secretKey)},
                {"identifier", snapshot.identity.identifier},
                {"selfie", snapshot.identity.selfieFingerprint}}},
              {"records", records},
              {"attestations", attestations},
              {"settings", settings}}
      .dump();
}

Snapshot parseBackupState(const std::string& text) {
  json state = json::parse(text, nullptr, false);
  try {
    Snapshot snapshot;
    const json& identity = state.at("identity");
    auto secretKey = crypto::fromBase64(identity.at("secretKey").get<std::string>());
    // refuse throws OvraException, not json::exception, so this message passes the catch below
    // unchanged.
    if (!secretKey || secretKey->size() != crypto::secretKeySize) refuse("the backup holds no key");
    snapshot.identity = {*secretKey, identity.at("identifier").get<std::string>(),
                         identity.at("selfie").get<std::string>()};
    for (const auto& record : state.at("records")) {
      snapshot.records.push_back({record.at("key").get<std::string>(), record.at("value").get<std::string>(),
                                  record.at("mime").get<std::string>(), record.at("sensitive").get<bool>()});
    }
    for (const auto& attestation : state.at("attestations")) {
      snapshot.attestations.push_back(
          {attestation.at("id").get<std::string>(), attestation.at("body").get<std::string>()});
    }
    // get<std::string>() throws for a setting that is not text, and the catch reports that as
    // damaged. Keys come back in the sorted order of nlohmann::json's object map, not in the
    // snapshot's order.
    for (const auto& [key, value] : state.at("settings").items())
      snapshot.settings.emplace_back(key, value.get<std::string>());
    return snapshot;
  } catch (const json::exception&) {
    refuse("the backup state is damaged");
  }
}

}  // namespace ovra_mobile_kmp::detail
