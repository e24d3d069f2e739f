// Key-value records kept by the core's store, one insert per call as Account::store makes them,
// beside the anchor of the same run: a plain SQLite loop over the same schema, WAL journal and
// synchronous level, with one statement prepared once.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/ovra_mobile_kmp/Store.hpp"

namespace {

namespace fs = std::filesystem;
using ovra_mobile_kmp::detail::KeyValueRecord;
using ovra_mobile_kmp::detail::Store;

// The process id in the name keeps two runs at once from sharing a folder, and removing any
// leftover before creating it means each benchmark starts with no database file.
fs::path freshFolder(const std::string& name) {
  auto folder = fs::temp_directory_path() / ("ovra_kv_bench_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// Keys cycle through 1,000 values (index 1234 gives "key234"), so after the first thousand inserts
// every new row repeats a key already present; the value is always 100 'v' characters, the mime
// "text/plain" and the flag false.
KeyValueRecord recordFor(std::int64_t index) {
  return {"key" + std::to_string(index % 1000), std::string(100, 'v'), "text/plain", false};
}

void BM_StoreAddKeyValue(benchmark::State& state) {
  auto folder = freshFolder("store");
  {
    // The store lives in its own scope so it is destroyed before the folder holding its files is
    // removed.
    auto store = Store::open(folder.string());
    std::int64_t index = 0;
    // The record is built inside the timed loop here as in the plain loop below, so both figures
    // include the same construction cost.
    for (auto _ : state) store->addKeyValue(recordFor(index++));
    state.SetItemsProcessed(index);
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_StoreAddKeyValue)->Unit(benchmark::kMicrosecond);

// sqlite3_step reports a finished insert as SQLITE_DONE, so that and SQLITE_ROW count as success
// beside SQLITE_OK; any other code throws with the connection's last error message.
void check(int result, sqlite3* database) {
  if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW)
    throw std::runtime_error(sqlite3_errmsg(database));
}

void BM_PlainSqliteWalLoop(benchmark::State& state) {
  auto folder = freshFolder("plain");
  sqlite3* database = nullptr;
  check(sqlite3_open_v2((folder / "plain.sqlite").c_str(), &database,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr),
        database);
  // CREATE TABLE has no IF NOT EXISTS, so it relies on freshFolder having removed any earlier
  // database file.
  check(sqlite3_exec(database,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                     "CREATE TABLE key_values (seq INTEGER PRIMARY KEY AUTOINCREMENT, key TEXT NOT NULL,"
                     " value TEXT NOT NULL, mime TEXT NOT NULL, sensitive INTEGER NOT NULL);"
                     "CREATE INDEX key_values_by_key ON key_values (key, seq);",
                     nullptr, nullptr, nullptr),
        database);
  // Prepared once, outside the loop, so each iteration costs only binding, stepping and resetting.
  sqlite3_stmt* insert = nullptr;
  check(sqlite3_prepare_v2(database,
                           "INSERT INTO key_values (key, value, mime, sensitive) VALUES (?1, ?2, ?3, ?4)", -1,
                           &insert, nullptr),
        database);
  std::int64_t index = 0;
  for (auto _ : state) {
    auto record = recordFor(index++);
    // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because record is destroyed at
    // the end of each iteration.
    sqlite3_bind_text(insert, 1, record.key.data(), static_cast<int>(record.key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, record.value.data(), static_cast<int>(record.value.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, record.mime.data(), static_cast<int>(record.mime.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 4, record.sensitive ? 1 : 0);
    check(sqlite3_step(insert), database);
    // Resetting lets the next step run the insert again; the old bindings stay until rebound.
    sqlite3_reset(insert);
  }
  state.SetItemsProcessed(index);
  // The statement is finalized before the connection closes, since sqlite3_close refuses with
  // SQLITE_BUSY while statements remain.
  sqlite3_finalize(insert);
  sqlite3_close(database);
  fs::remove_all(folder);
}
BENCHMARK(BM_PlainSqliteWalLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
