#pragma once
// Brings a system book's local word list in line with the app server's: the server lists the book's
// word ids page by page, local rows of ids it does not list are deleted, and the content of the ids
// missing locally is fetched in slices, each written in one transaction. Nothing of it is written to
// the change log: system books come from the server and go back to it never.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/api/dict_res/dict_res.h"
#include "app/services/integrity/data_integrity_checker.h"
#include "engine/async/task.h"

namespace vokra {

class MyDatabase;
class RestClient;

struct DictIdDiff {
  std::vector<std::string> missing;  // on the server, not local; ascending
  std::vector<std::string> extra;    // local, not on the server; ascending
};

DictIdDiff diffDictWordIds(const std::set<std::string>& serverIds, const std::set<std::string>& localIds);

// Writes every present part of `res` in one transaction, without change log; a book's missing flags
// become not editable and deletable, missing owners and authors the system user.
Task<void> importSystemDictRes(std::shared_ptr<MyDatabase> db, DictRes res);

// Never fails: a failed listing, fetch or write ends in the result's error, with the counts reached.
Task<SystemDictRepairResult> repairSystemDictContent(std::shared_ptr<MyDatabase> db,
                                                     std::shared_ptr<const RestClient> client, std::string dictId);

}  // namespace vokra
