#pragma once
// Submitting imports to the process's dictionary-import worker and collecting their replies on the
// main loop.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/services/dict_import/dict_import_worker.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"

namespace vokra::test {

// Every reply of one import, through its last.
inline std::vector<DictImportMessage> importReplies(const std::string& dbPath, const std::string& filePath,
                                                    std::chrono::milliseconds bound = std::chrono::seconds(60) *
                                                                                      kSanitizerSlowdown) {
  auto replies = std::make_shared<DictImportReplies>(DictImportWorker::instance().submit(dbPath, filePath));
  return runUntilComplete(
      [](std::shared_ptr<DictImportReplies> r) -> Task<std::vector<DictImportMessage>> {
        std::vector<DictImportMessage> out;
        while (auto m = co_await r->next()) out.push_back(std::move(*m));
        co_return out;
      }(replies),
      bound);
}

// Starts listening to one import without waiting; `each` sees every reply on the main loop, `done` is
// set after the last.
inline void listenToImport(const std::string& dbPath, const std::string& filePath,
                           std::function<void(const DictImportMessage&)> each, bool* done) {
  auto replies = std::make_shared<DictImportReplies>(DictImportWorker::instance().submit(dbPath, filePath));
  engine::detach([](std::shared_ptr<DictImportReplies> r, std::function<void(const DictImportMessage&)> each,
                    bool* done) -> Task<void> {
    while (auto m = co_await r->next()) each(*m);
    *done = true;
  }(replies, std::move(each), done));
}

}  // namespace vokra::test
