// The libraries that only some paths need are opened with their first use, not loaded with the app
// library on the way to the first frame: the built library must not name them as its dependencies.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vokra::test {
namespace {

// The DT_NEEDED names of a 64-bit ELF shared object.
std::vector<std::string> neededLibraries(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  if (bytes.size() < sizeof(Elf64_Ehdr)) return {};
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + header->e_shoff);
  std::vector<std::string> out;
  for (int i = 0; i < header->e_shnum; ++i) {
    if (sections[i].sh_type != SHT_DYNAMIC) continue;
    const char* strings = bytes.data() + sections[sections[i].sh_link].sh_offset;
    const auto* entry = reinterpret_cast<const Elf64_Dyn*>(bytes.data() + sections[i].sh_offset);
    for (; entry->d_tag != DT_NULL; ++entry)
      if (entry->d_tag == DT_NEEDED) out.emplace_back(strings + entry->d_un.d_val);
  }
  return out;
}

TEST(AppLibraryLoad, TheLibrariesOpenedOnFirstUseAreNoDependencies) {
  const auto app = neededLibraries(VOKRA_BUNDLE_DIR "/lib/libapp.so");
  const auto engine = neededLibraries(VOKRA_BUNDLE_DIR "/lib/libvokra_engine.so");
  ASSERT_NE(std::find(app.begin(), app.end(), "libvokra_engine.so"), app.end()) << "the dependencies were read";
  ASSERT_FALSE(engine.empty());
  for (const char* lazy : {"libcurl", "libzip", "libsoup", "libgstreamer", "librsvg"}) {
    for (const auto* list : {&app, &engine})
      for (const auto& name : *list) EXPECT_NE(name.rfind(lazy, 0), 0u) << name;
  }
}

}  // namespace
}  // namespace vokra::test
