// Libraries opened at run time: a present function is called through its pointer; a missing library
// or function is an error that names what is missing.
#include "engine/shared_library.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace vokra::engine {
namespace {

std::string failureOf(const std::function<void()>& attempt) {
  try {
    attempt();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(SharedLibrary, APresentFunctionIsCalledThroughItsPointer) {
  const SharedLibrary zlib("libz.so.1");
  const char* (*version)() = nullptr;
  zlib.bind(version, "zlibVersion");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(std::string(version()).front(), '1');
}

TEST(SharedLibrary, AMissingLibraryOrFunctionNamesWhatIsMissing) {
  EXPECT_NE(failureOf([] { SharedLibrary("libvokra-absent.so.9"); }).find("libvokra-absent.so.9"), std::string::npos);
  const std::string missing = failureOf([] {
    const SharedLibrary zlib("libz.so.1");
    void (*fn)() = nullptr;
    zlib.bind(fn, "vokra_no_such_function");
  });
  EXPECT_NE(missing.find("vokra_no_such_function"), std::string::npos);
}

}  // namespace
}  // namespace vokra::engine
