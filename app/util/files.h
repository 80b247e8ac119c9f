#pragma once
// Reading whole files and replacing them durably. Blocking: call from a worker, never the main loop,
// for anything larger than a small settings file.

#include <cstddef>
#include <optional>
#include <string>

namespace vokra::files {

// The file's bytes. Throws std::system_error with the system's error code (ENOENT for a missing file)
// and the text "无法读取文件 <path>".
std::string readFile(const std::string& path);
// Like readFile, for a file that something other than this app may have put in place: only a regular
// file is read (a FIFO or device fails with EINVAL, without blocking), and one longer than `maxBytes`
// fails with EFBIG.
std::string readRegularFile(const std::string& path, std::size_t maxBytes);
// The file's bytes, or nothing when it cannot be read for any reason.
std::optional<std::string> tryReadFile(const std::string& path);

// Replaces `path` with `bytes` so that a reader sees either the old file or the whole new one, and the
// new one survives a crash once this returns: a temporary file beside it, synced, renamed into place,
// and the directory synced. Creates the directory. Throws std::runtime_error naming the step and the
// system's reason; the temporary file never remains, unless the process is killed while writing it.
void writeFileAtomically(const std::string& path, const std::string& bytes);
// Whether `name` is the name of a temporary that writeFileAtomically made for a file named
// `targetName` in the same folder: "<targetName>.tmp-" and six letters or digits.
bool isAtomicWriteTemporary(const std::string& targetName, const std::string& name);

// Local wall-clock time for naming a file kept aside: "yyyyMMdd-HHmmss".
std::string fileNameTimestamp();

}  // namespace vokra::files
