/*
 * Registers a copy of SQLite's "unix" file layer as the default, in which every open file is a
 * pair: a shim whose method table SQLite calls, and the system's own file object behind it. Calls
 * pass straight to the real file, except that opening, writing, shared-memory mapping and the
 * last-error query may meet the chosen fault. The fault, its hit count and the commit countdown
 * are process-wide, as SQLite calls plain functions that know nothing of the test's object, so
 * only one FaultyVfs can be in force at a time. Connections opened before it keep the layer they
 * were opened with.
 */
#include "tests/support/faulty_vfs.h"

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>

#include "app/db/db.h"

namespace vokra::test {

namespace {

sqlite3_vfs* gSystemVfs = nullptr;
std::atomic<FaultyVfs::Fault> gFault{FaultyVfs::Fault::fullSharedMemory};
std::atomic<int> gHits{0};
std::atomic<int> gCommitsToFail{0};  // counts down to the commit that fails; 0: none

// Our file in front of the system layer's, which lives right behind it.
struct ShimFile {
  // Must stay the first member: SQLite passes a sqlite3_file pointer, which the shim functions
  // cast to ShimFile.
  sqlite3_file base;
  // Points into the same block that SQLite allocates for the shim, so it is never freed on its
  // own.
  sqlite3_file* real;
  bool wal;
};

// A frame header of the write-ahead log (24 bytes, written on its own) whose second word, the size of
// the database after the commit, is not zero: the last frame of a commit.
bool isCommitFrameHeader(const void* buf, int n) {
  if (n != 24) return false;
  const auto* b = static_cast<const unsigned char*>(buf);
  // A test for nonzero needs no byte order: 00 00 00 05 ends a commit that leaves five pages, 00
  // 00 00 00 is a frame with more to follow.
  return (b[4] | b[5] | b[6] | b[7]) != 0;
}

sqlite3_file* realOf(sqlite3_file* f) { return reinterpret_cast<ShimFile*>(f)->real; }
const sqlite3_io_methods& realMethods(sqlite3_file* f) { return *realOf(f)->pMethods; }

int shimClose(sqlite3_file* f) { return realMethods(f).xClose(realOf(f)); }
int shimRead(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) { return realMethods(f).xRead(realOf(f), buf, n, off); }
int shimWrite(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
  // The order of the conditions matters: the countdown moves only for a commit frame of the log.
  // After failCommit(2) the first commit takes it to 1 and is written, the second takes it to 0
  // and fails, and later ones find 0 and pass.
  if (gFault == FaultyVfs::Fault::fullDiskAtCommit && reinterpret_cast<ShimFile*>(f)->wal &&
      isCommitFrameHeader(buf, n) && gCommitsToFail > 0 && --gCommitsToFail == 0) {
    ++gHits;
    return SQLITE_FULL;
  }
  return realMethods(f).xWrite(realOf(f), buf, n, off);
}
int shimTruncate(sqlite3_file* f, sqlite3_int64 size) { return realMethods(f).xTruncate(realOf(f), size); }
int shimSync(sqlite3_file* f, int flags) { return realMethods(f).xSync(realOf(f), flags); }
int shimFileSize(sqlite3_file* f, sqlite3_int64* size) { return realMethods(f).xFileSize(realOf(f), size); }
int shimLock(sqlite3_file* f, int level) { return realMethods(f).xLock(realOf(f), level); }
int shimUnlock(sqlite3_file* f, int level) { return realMethods(f).xUnlock(realOf(f), level); }
int shimCheckReservedLock(sqlite3_file* f, int* out) { return realMethods(f).xCheckReservedLock(realOf(f), out); }
int shimFileControl(sqlite3_file* f, int op, void* arg) { return realMethods(f).xFileControl(realOf(f), op, arg); }
int shimSectorSize(sqlite3_file* f) { return realMethods(f).xSectorSize(realOf(f)); }
int shimDeviceCharacteristics(sqlite3_file* f) { return realMethods(f).xDeviceCharacteristics(realOf(f)); }
int shimShmMap(sqlite3_file* f, int page, int pageSize, int extend, void volatile** out) {
  if (gFault == FaultyVfs::Fault::fullSharedMemory) {
    ++gHits;
    *out = nullptr;
    return SQLITE_IOERR_SHMSIZE;  // what the system layer answers when the file cannot grow
  }
  return realMethods(f).xShmMap(realOf(f), page, pageSize, extend, out);
}
int shimShmLock(sqlite3_file* f, int offset, int n, int flags) { return realMethods(f).xShmLock(realOf(f), offset, n, flags); }
void shimShmBarrier(sqlite3_file* f) { realMethods(f).xShmBarrier(realOf(f)); }
int shimShmUnmap(sqlite3_file* f, int deleteFlag) { return realMethods(f).xShmUnmap(realOf(f), deleteFlag); }
int shimFetch(sqlite3_file* f, sqlite3_int64 off, int n, void** out) { return realMethods(f).xFetch(realOf(f), off, n, out); }
int shimUnfetch(sqlite3_file* f, sqlite3_int64 off, void* p) { return realMethods(f).xUnfetch(realOf(f), off, p); }

// Version 3 of the table offers the shared-memory calls that write-ahead logging needs and the
// memory-mapped fetches. The entries forward without a check, so the real file must offer them
// too.
const sqlite3_io_methods kShimMethods = {
    3,           shimClose,     shimRead,         shimWrite,        shimTruncate,  shimSync,
    shimFileSize, shimLock,     shimUnlock,       shimCheckReservedLock, shimFileControl, shimSectorSize,
    shimDeviceCharacteristics, shimShmMap, shimShmLock, shimShmBarrier, shimShmUnmap, shimFetch,
    shimUnfetch,
};

int shimOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  auto* shim = reinterpret_cast<ShimFile*>(file);
  // A null table tells SQLite that there is no file to close, so it stays null until the real open
  // has succeeded.
  shim->base.pMethods = nullptr;
  shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
  shim->wal = (flags & SQLITE_OPEN_WAL) != 0;
  if (gFault == FaultyVfs::Fault::readOnlyDatabaseFile && (flags & SQLITE_OPEN_MAIN_DB) &&
      (flags & SQLITE_OPEN_READWRITE)) {
    // As the system layer does when the file refuses writing: it opens the file for reading only.
    ++gHits;
    // CREATE has to go together with READWRITE, as SQLite allows it only with that flag. The real
    // open reports the changed flags through outFlags, from which SQLite learns that it cannot
    // write.
    flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
  }
  const int rc = gSystemVfs->xOpen(gSystemVfs, name, shim->real, flags, outFlags);
  if (rc == SQLITE_OK && shim->real->pMethods) shim->base.pMethods = &kShimMethods;
  return rc;
}

int shimGetLastError(sqlite3_vfs* vfs, int n, char* buf) {
  // After a full-disk fault was met, the cause given is ENOSPC until a new FaultyVfs clears the
  // hits; the shim's own error codes leave no system error behind.
  if (gFault != FaultyVfs::Fault::readOnlyDatabaseFile && gHits > 0) return ENOSPC;
  return gSystemVfs->xGetLastError(gSystemVfs, n, buf);
}

sqlite3_vfs& shimVfs() {
  static sqlite3_vfs vfs;
  return vfs;
}

}  // namespace

FaultyVfs::FaultyVfs(Fault fault) {
  gSystemVfs = sqlite3_vfs_find("unix");
  if (!gSystemVfs) throw std::runtime_error("no system file layer");
  gFault = fault;
  gHits = 0;
  gCommitsToFail = 0;
  sqlite3_vfs& vfs = shimVfs();
  // The copy keeps the system's calls for deleting, paths and time along with its private data;
  // only the fields set below differ.
  vfs = *gSystemVfs;
  vfs.zName = "vokra_faulty";
  // SQLite allocates this many bytes per file, which makes the room for the real file behind the
  // shim.
  vfs.szOsFile = static_cast<int>(sizeof(ShimFile)) + gSystemVfs->szOsFile;
  vfs.pNext = nullptr;
  vfs.xOpen = shimOpen;
  vfs.xGetLastError = shimGetLastError;
  sqlite3_vfs_register(&vfs, 1);
}

FaultyVfs::~FaultyVfs() {
  MyDatabase::closeDatabase();  // no connection may outlive its file layer
  sqlite3_vfs_unregister(&shimVfs());
  // Registering a layer that is already known just makes it the default again.
  sqlite3_vfs_register(gSystemVfs, 1);
}

int FaultyVfs::hits() const { return gHits; }

void FaultyVfs::failCommit(int n) { gCommitsToFail = n; }

}  // namespace vokra::test
