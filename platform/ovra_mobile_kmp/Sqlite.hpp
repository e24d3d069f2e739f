// Internal: the little of SQLite the core's databases need. Failures throw OvraException
// STORAGE_FAILED with SQLite's message.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "platform/ovra_mobile_kmp/Crypto.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace ovra_mobile_kmp::detail::sqlite {

[[noreturn]] void fail(const std::string& what);

// Makes `directory` (also one that was there already) open to its owner only, and the file `name`
// in it with mode 0600, before SQLite opens it: what the database holds never sits in a file others
// can read, whatever the umask. Gives the file's path.
std::string prepareOwnerOnlyFile(const std::string& directory, const std::string& name);

// A connection, serialised by SQLite (safe from any thread), closed on destruction. The empty path
// opens a private in-memory database. Waits up to 5 s for another process's write lock.
class Database {
 public:
  explicit Database(const std::string& file);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* handle() const { return database_; }
  bool readOnly() const;
  void execute(const char* sql);
  // The connection's statement of `sql`, prepared on its first use and kept until the connection
  // closes; `sql` must be a string literal (its address names it). Callers serialise the uses of one
  // statement (the account store does, under its own lock).
  sqlite3_stmt* cachedStatement(const char* sql);
  // Runs `fn` in an immediate transaction: committed when it returns, rolled back when it throws.
  template <class Fn>
  auto inTransaction(Fn&& fn) {
    execute("BEGIN IMMEDIATE");
    try {
      if constexpr (std::is_void_v<decltype(fn())>) {
        fn();
        execute("COMMIT");
      } else {
        auto result = fn();
        execute("COMMIT");
        return result;
      }
    } catch (...) {
      rollback();
      throw;
    }
  }

 private:
  void rollback();
  sqlite3* database_ = nullptr;
  std::mutex cacheMutex_;
  std::unordered_map<const char*, sqlite3_stmt*> cache_;
};

// One prepared statement; values are always bound, never spliced into the text.
class Statement {
 public:
  Statement(sqlite3* database, const char* sql);
  Statement(const Database& database, const char* sql) : Statement(database.handle(), sql) {}
  // The connection's cached statement of `sql` (see Database::cachedStatement), reset and cleared of
  // its values when this object ends, also after a failure.
  struct Reuse {};
  Statement(Database& database, const char* sql, Reuse);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, const std::string& text);
  Statement& bind(int index, const crypto::Bytes& bytes);
  Statement& bind(int index, bool flag);
  Statement& bind(int index, std::int64_t number);

  // Gives whether a row is ready.
  bool step();

  std::string text(int column) const;
  crypto::Bytes blob(int column) const;
  bool flag(int column) const;
  std::int64_t number(int column) const;

 private:
  void check(int result);

  sqlite3* database_;
  sqlite3_stmt* statement_ = nullptr;
  bool reused_ = false;
};

}  // namespace ovra_mobile_kmp::detail::sqlite
