#pragma once
// A SQLite file layer over the system's own that fails the way a hostile disk does, made the default for
// one test: the shared-memory file of the write-ahead log cannot grow (a full disk), the database
// file may be read but not written (what SQLite meets with a file the user may not write, which root
// never does), or the disk is full for one chosen commit (the write-ahead log refuses its commit frame).

namespace vokra::test {

class FaultyVfs {
 public:
  enum class Fault { fullSharedMemory, readOnlyDatabaseFile, fullDiskAtCommit };

  explicit FaultyVfs(Fault fault);
  ~FaultyVfs();
  FaultyVfs(const FaultyVfs&) = delete;
  FaultyVfs& operator=(const FaultyVfs&) = delete;

  // How many times the fault was met.
  int hits() const;
  // With fullDiskAtCommit: the `n`th commit from now on any connection finds the disk full (1: the next
  // one), the others go through; 0 lets every commit through.
  void failCommit(int n);
};

}  // namespace vokra::test
