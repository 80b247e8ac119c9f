#pragma once
// A SQLite file layer over the system's own that fails the way a hostile disk does, made the default for
// one test: the shared-memory file of the write-ahead log cannot grow (a full disk), or the database
// file may be read but not written (what SQLite meets with a file the user may not write, which root
// never does).

namespace vokra::test {

class FaultyVfs {
 public:
  enum class Fault { fullSharedMemory, readOnlyDatabaseFile };

  explicit FaultyVfs(Fault fault);
  ~FaultyVfs();
  FaultyVfs(const FaultyVfs&) = delete;
  FaultyVfs& operator=(const FaultyVfs&) = delete;

  // How many times the fault was met.
  int hits() const;
};

}  // namespace vokra::test
