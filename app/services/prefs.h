#pragma once
// The process-wide preference store: small typed settings that persist between runs.
//
// `PrefsStore` is the store itself: one JSON file in the support directory, held in memory and
// rewritten atomically (temporary file, fsync, rename, directory fsync) on a worker thread. A write
// changes memory at once; the task it returns completes once the file on disk holds the value, so a
// caller that awaits a write may be killed right afterwards without losing it. Writes issued before
// a flush finishes share the next one.
//
// `Prefs` is the static front used everywhere: typed reads and writes that are safe before `init`
// (reads give nothing, writes give false), the observable settings screens follow, the accessors of
// the settings owned here, and the one-time migration of the legacy settings file. All of it belongs
// to the main loop; from any other thread the store counts as not open.

#include <concepts>
#include <cstdint>
#include <limits>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

using PrefValue = std::variant<std::string, std::int64_t, double, bool, std::vector<std::string>>;
using StringListRef = std::shared_ptr<const std::vector<std::string>>;

// A stored value read as another type than the one it was written with.
class PrefsTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What loading the file found; `keptAsidePath` is set when an unreadable file was moved out of the way.
struct PrefsLoadResult {
  std::vector<std::pair<std::string, PrefValue>> values;
  // Entries of other JSON kinds (objects, mixed lists, null, integers past 64 bits) as their JSON text:
  // not readable through the store, but written back with every rewrite of the file.
  std::vector<std::pair<std::string, std::string>> untyped;
  std::vector<std::string> warnings;
  std::optional<std::string> keptAsidePath;
};

class PrefsStore {
 public:
  // Reads the file (blocking; it is small). A missing file gives an empty store; a file that cannot be
  // read or parsed, is not a regular file, is unreasonably large or nests deeper than any setting
  // could is renamed aside and the store starts empty.
  static PrefsLoadResult load(const std::string& path);

  PrefsStore(std::string path, PrefsLoadResult loaded);
  PrefsStore(std::string path, std::vector<std::pair<std::string, PrefValue>> values);
  explicit PrefsStore(std::string path) : PrefsStore(path, load(path)) {}
  ~PrefsStore();
  PrefsStore(const PrefsStore&) = delete;
  PrefsStore& operator=(const PrefsStore&) = delete;

  const std::string& path() const;
  // Typed values only; untyped entries are absent here. `find` is valid until the next change.
  const PrefValue* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  std::vector<std::string> keys() const;

  // Changes memory now; the task yields whether the file now holds the change. Values the file
  // cannot hold faithfully (invalid UTF-8, a non-finite real) are refused with false. Both replace or
  // drop an untyped entry of the same key.
  Task<bool> set(std::string_view key, PrefValue value);
  // Many values in one change and one write of the file. All or nothing: when the file cannot hold one
  // of them, none is stored and the task yields false.
  Task<bool> setAll(std::vector<std::pair<std::string, PrefValue>> entries);
  Task<bool> remove(std::string_view key);
  // Completes once every change made so far has been written (true) or failed to be (false).
  Task<bool> flush();

  struct Impl;

 private:
  std::shared_ptr<Impl> _impl;
};

namespace detail {
template <typename T>
concept PrefScalar = std::same_as<T, bool> || std::same_as<T, double> || std::same_as<T, float> ||
                     (std::integral<T> && !std::same_as<T, char> && !std::same_as<T, char8_t>);
template <typename T>
concept PrefWritable = !std::same_as<T, nlohmann::json> &&
                       (std::convertible_to<const T&, std::string_view> || PrefScalar<T> ||
                        std::same_as<T, std::vector<std::string>>);
template <typename T>
concept PrefReadable = std::same_as<T, std::string> || std::same_as<T, bool> || std::same_as<T, double> ||
                       std::same_as<T, std::vector<std::string>> ||
                       (std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>);

template <typename T>
PrefValue toPrefValue(const T& value) {
  if constexpr (std::same_as<T, bool>) return value;
  else if constexpr (std::floating_point<T>) return static_cast<double>(value);
  else if constexpr (std::integral<T>) return static_cast<std::int64_t>(value);
  else if constexpr (std::same_as<T, std::vector<std::string>>) return value;
  else return std::string(std::string_view(value));
}

[[noreturn]] void throwPrefsTypeError(std::string_view key, std::string_view wanted, const PrefValue& stored);
// Narrows a stored integer to T, failing with a type error when it does not fit.
std::int64_t checkIntegerRange(std::string_view key, std::int64_t v, std::int64_t lo, std::int64_t hi);
}  // namespace detail

class Prefs {
 public:
  static constexpr const char* kFileName = "prefs.json";                  // in the support directory
  static constexpr const char* kLegacyFileName = "legacy_settings.json";  // in the documents directory

  static constexpr const char* kPronunciationAccent = "pronunciation_accent";
  static constexpr const char* kFullScreenMode = "full_screen_mode";
  static constexpr const char* kHiddenBottomNavKeys = "hidden_bottom_nav_keys";
  static constexpr const char* kBottomNavShortcutKeys = "bottom_nav_shortcut_keys";
  static constexpr const char* kHideAiContent = "hideAiContent";
  static constexpr const char* kHideK12Content = "hideK12Content";
  static constexpr const char* kLegacyMigrated = "_gs_migrated";

  // Opens the store, fills the observable settings, migrates the legacy file once and applies the
  // full-screen setting. Later calls do nothing.
  static Task<void> init();
  static bool isOpen();
  static std::string filePath();  // where the store lives: support directory / kFileName

  // The stored value, nothing when absent or not open; a value of another type fails with
  // PrefsTypeError. Integer types other than int64 fail the same way when the value does not fit.
  template <typename T>
    requires detail::PrefReadable<T>
  static std::optional<T> read(std::string_view key) {
    const PrefValue* v = lookup(key);
    if (!v) return std::nullopt;
    if constexpr (std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, std::int64_t>) {
      const auto* i = std::get_if<std::int64_t>(v);
      if (!i) detail::throwPrefsTypeError(key, "integer", *v);
      constexpr std::int64_t lo = std::cmp_less(std::numeric_limits<T>::min(), INT64_MIN)
                                      ? INT64_MIN
                                      : static_cast<std::int64_t>(std::numeric_limits<T>::min());
      constexpr std::int64_t hi = std::cmp_greater(std::numeric_limits<T>::max(), INT64_MAX)
                                      ? INT64_MAX
                                      : static_cast<std::int64_t>(std::numeric_limits<T>::max());
      return static_cast<T>(detail::checkIntegerRange(key, *i, lo, hi));
    } else {
      if (const auto* p = std::get_if<T>(v)) return *p;
      detail::throwPrefsTypeError(key, typeName<T>(), *v);
    }
  }
  static std::optional<std::vector<std::string>> getStringList(std::string_view key) {
    return read<std::vector<std::string>>(key);
  }

  // Stores a text, integer, real, boolean or list of texts; false when the store is not open. The value
  // is readable at once; the task completes when it is on disk.
  template <typename T>
    requires detail::PrefWritable<T>
  static Task<bool> write(std::string_view key, const T& value) {
    return writeValue(key, detail::toPrefValue(value));
  }
  // A value whose type is known only at run time: texts, integers, reals, booleans and lists of texts
  // are stored; anything else (objects, mixed lists, null) gives false and stores nothing.
  static Task<bool> write(std::string_view key, const nlohmann::json& value);
  static Task<bool> writeValue(std::string_view key, PrefValue value);
  // Stores many values with one write of the file, all or none; false when one cannot be stored or the
  // store is not open.
  static Task<bool> writeValues(std::vector<std::pair<std::string, PrefValue>> entries);
  static Task<bool> remove(std::string_view key);

  static std::string pronunciationAccent();
  static Task<bool> setPronunciationAccent(std::string accent);
  static Task<std::string> togglePronunciationAccent();

  static bool isFullScreen();
  static Task<bool> setFullScreen(bool enabled);
  static Task<bool> toggleFullScreen();
  static Task<void> applyFullScreenMode(std::optional<bool> enabled = std::nullopt);

  static std::vector<std::string> hiddenBottomNavKeys();
  static Task<bool> setHiddenBottomNavKeys(std::vector<std::string> keys);
  static std::vector<std::string> bottomNavShortcutKeys();
  static Task<bool> setBottomNavShortcutKeys(std::vector<std::string> keys);

  static bool hideAiContent();
  static Task<bool> setHideAiContent(bool hide);
  static Task<bool> setHideK12Content(bool hide);

  // Each list setter publishes a new list, so listeners hear about it even when the contents are equal.
  static engine::Observable<std::string>& pronunciationAccentNotifier();
  static engine::Observable<StringListRef>& hiddenBottomNavKeysNotifier();
  static engine::Observable<StringListRef>& bottomNavShortcutKeysNotifier();
  static engine::Observable<bool>& fullScreenNotifier();

  // Tests only: closes the store so that `init` opens it again, as a restarted process would. Waits
  // for pending writes first.
  static Task<void> closeForTesting();

 private:
  static const PrefValue* lookup(std::string_view key);
  template <typename T>
  static constexpr const char* typeName() {
    if constexpr (std::same_as<T, std::string>) return "text";
    else if constexpr (std::same_as<T, bool>) return "boolean";
    else if constexpr (std::same_as<T, double>) return "real";
    else if constexpr (std::same_as<T, std::int64_t>) return "integer";
    else return "list of texts";
  }
};

}  // namespace vokra
