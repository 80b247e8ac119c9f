#pragma once
// Three small DAOs over synchronised user tables: the daily check-ins (at most one per learner and
// business date), the learner's notable operations (saving one raises that day's status) and the named
// reading positions of word lists (one per learner and name).

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/db/dao/dao_base.h"
#include "app/model/enums.h"

namespace vokra {

struct Daka;
struct UserOper;
struct BookMark;

class DakasDao : public DaoBase {
 public:
  using DaoBase::DaoBase;
  std::string daoName() const override { return "DakasDao"; }

  // `businessDate`: the local midnight of the checked-in business day.
  Task<std::optional<Daka>> findById(std::string userId, DateTime businessDate);
  // The save rule by (user, date).
  Task<void> saveDaka(Daka row, bool log);
  // By the row's key; never change-logged.
  Task<void> deleteDaka(Daka row);
  // Newest date first.
  Task<std::vector<Daka>> getDakaRecords(std::string userId);
  Task<std::int64_t> getDakaCount(std::string userId);
  Task<std::optional<DateTime>> getLatestDakaDate(std::string userId);

  // The server's bulk delete: "forLearningDate" (date-time), "textContent" (text).
  Task<void> batchDeleteUserRecords(std::string userId, std::optional<nlohmann::json> filters = std::nullopt);
};

class UserOpersDao : public DaoBase {
 public:
  static constexpr std::string_view kLogin = "LOGIN";
  static constexpr std::string_view kStartLearn = "START_LEARN";
  static constexpr std::string_view kDaka = "DAKA";
  static constexpr std::string_view kThrowDice = "THROW_DICE";

  using DaoBase::DaoBase;
  std::string daoName() const override { return "UserOpersDao"; }

  // The day status an operation reaches: "DAKA" checked in, "START_LEARN" studied, "LOGIN" logged in;
  // none for other types.
  static std::optional<UserDayStatus> dayStatusOf(std::string_view operType);

  Task<std::optional<UserOper>> getById(std::string id);
  // Inserts the row, or updates the stored one (its create time stays); logged "INSERT" either way.
  // Then raises the day status of the operation's business day, also when not logged, so that
  // operations applied by the sync count too.
  Task<void> saveUserOper(UserOper row, bool log);
  // Newest operation first.
  Task<std::vector<UserOper>> getUserOpers(std::string userId);
  // A new "START_LEARN" ("开始学习") or "LOGIN" ("自动登录") at now by the app clock, logged.
  Task<void> recordStartLearn(std::string userId);
  Task<void> recordLogin(std::string userId);

  // The server's bulk delete: "operType" and "remark" (text), "operTime" (date-time).
  Task<void> batchDeleteUserRecords(std::string userId, std::optional<nlohmann::json> filters = std::nullopt);

 private:
  Task<void> record(std::string userId, std::string_view operType, std::string remark);
};

class BookmarksDao : public DaoBase {
 public:
  // Names of the marks that batch word lists leave behind.
  static constexpr std::string_view kBatchWordListPrefix = "batch_word_list";

  using DaoBase::DaoBase;
  std::string daoName() const override { return "BookmarksDao"; }

  Task<std::optional<BookMark>> getById(std::string id);
  Task<std::optional<BookMark>> findByUserIdAndName(std::string userId, std::string name);
  // Keeps one mark per user and name: a mark with the name of another mark of the user takes that
  // mark's place. Logged "INSERT" for a new mark, else "UPDATE".
  Task<void> saveBookmark(BookMark mark, bool log);
  // Never change-logged.
  Task<void> deleteBookmark(std::string id);
  // The user's marks whose name begins with "batch_word_list"; never change-logged.
  Task<void> deleteBatchWordListBookmarks(std::string userId);

  // The server's bulk delete: "bookMarkName" and "spell" (text), "createTime" (date-time).
  Task<void> batchDeleteUserRecords(std::string userId, std::optional<nlohmann::json> filters = std::nullopt);
};

}  // namespace vokra
