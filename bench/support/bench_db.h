#pragma once
// A benchmark's database: a file of its own in a temporary folder, opened and migrated, removed afterwards.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/db/db.h"
#include "engine/async/run_loop.h"

namespace vokra::bench {

struct BenchDb {
  BenchDb() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vokra-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    db = std::make_shared<MyDatabase>(MyDatabase::fileOpener(dir + "/db.sqlite"));
    engine::runUntilComplete(db->connection(), std::chrono::seconds(60));
  }
  ~BenchDb() {
    db->close();
    db.reset();
    std::filesystem::remove_all(dir);
  }
  BenchDb(const BenchDb&) = delete;
  BenchDb& operator=(const BenchDb&) = delete;

  std::string dir;
  std::shared_ptr<MyDatabase> db;
};

}  // namespace vokra::bench
