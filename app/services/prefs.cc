#include "app/services/prefs.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <coroutine>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>
#include <unordered_map>

#include "app/global.h"
#include "app/util/app_dirs.h"
#include "app/util/bounded_json.h"
#include "app/util/files.h"
#include "app/util/text.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

using Json = nlohmann::json;

Task<bool> ready(bool value) { co_return value; }

// Far above anything the app writes; keeps a runaway file from stalling the start.
constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;
// Longest piece of a file's content, key list or parser message that goes into a log line.
constexpr std::size_t kMaxLoggedBytes = 200;

using boundedJson::Problem;

// Parses a settings file. The store's values are flat; the depth bound still leaves room for the
// entries it keeps unread. The detail is short enough for a log line.
boundedJson::Parsed<Json> parseSettings(const std::string& text) {
  auto out = boundedJson::tryParse<Json>(text);
  if (out.problem == Problem::tooDeep) {
    out.detail = "嵌套超过 " + std::to_string(boundedJson::kMaxDepth) + " 层";
  } else if (out.problem == Problem::invalid) {
    // The message quotes the text read so far, which may be the whole file.
    out.detail = "不是有效的 JSON: " + text::truncate(text::validUtf8(out.detail), kMaxLoggedBytes);
  }
  return out;
}

// Why files::readRegularFile refused a file that exists.
std::string describeReadError(const std::system_error& e) {
  if (e.code() == std::errc::file_too_large) return "文件超过 " + std::to_string(kMaxFileBytes >> 20) + " MB";
  if (e.code() == std::errc::invalid_argument) return "不是普通文件";
  return e.code().message();
}

bool refusedForSizeOrKind(const std::system_error& e) {
  return e.code() == std::errc::file_too_large || e.code() == std::errc::invalid_argument;
}

// Moves an unusable file out of the way under a free name, its bytes unchanged, so that it can be
// inspected and is never overwritten. Gives the note for the warning; `aside` gets the new path.
std::string keepAside(const std::string& path, std::optional<std::string>& aside) {
  std::string target = path + ".corrupt-" + files::fileNameTimestamp();
  for (int n = 1; g_file_test(target.c_str(), G_FILE_TEST_EXISTS); ++n)
    target = path + ".corrupt-" + files::fileNameTimestamp() + "-" + std::to_string(n);
  if (g_rename(path.c_str(), target.c_str()) != 0) return std::string("且无法另存(") + std::strerror(errno) + ")";
  aside = target;
  return "已另存为 " + target;
}

bool validUtf8(std::string_view s) { return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr); }

// Whether the file can hold the value and read it back unchanged.
bool storable(const PrefValue& value) {
  return std::visit(
      [](const auto& v) -> bool {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) return validUtf8(v);
        else if constexpr (std::is_same_v<T, double>) return std::isfinite(v);
        else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
          for (const auto& s : v)
            if (!validUtf8(s)) return false;
          return true;
        } else return true;
      },
      value);
}

const char* typeOf(const PrefValue& v) {
  switch (v.index()) {
    case 0: return "text";
    case 1: return "integer";
    case 2: return "real";
    case 3: return "boolean";
    default: return "list of texts";
  }
}

Json toJson(const PrefValue& value) {
  return std::visit([](const auto& v) { return Json(v); }, value);
}

// A JSON value as a stored value when it has one of the store's types. Works for ordered and plain
// JSON alike.
template <typename J>
std::optional<PrefValue> fromJson(const J& j) {
  if (j.is_string()) return PrefValue(j.template get<std::string>());
  if (j.is_boolean()) return PrefValue(j.template get<bool>());
  if (j.is_number_unsigned()) {
    const auto u = j.template get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return PrefValue(static_cast<std::int64_t>(u));
  }
  if (j.is_number_integer()) return PrefValue(j.template get<std::int64_t>());
  if (j.is_number_float()) return PrefValue(j.template get<double>());
  if (j.is_array()) {
    std::vector<std::string> list;
    for (const auto& e : j) {
      if (!e.is_string()) return std::nullopt;
      list.push_back(e.template get<std::string>());
    }
    return PrefValue(std::move(list));
  }
  return std::nullopt;
}

struct WriteOutcome {
  bool ok = false;
  std::string error;
};

WriteOutcome writeFileAtomically(const std::string& path, const std::string& text) {
  try {
    files::writeFileAtomically(path, text);
    return {true, {}};
  } catch (const std::exception& e) {
    return {false, e.what()};
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// PrefsStore

namespace {
struct Ticket {
  std::uint64_t generation = 0;
  bool done = false;
  bool ok = false;
  std::coroutine_handle<> waiter;
};

struct TicketAwaiter {
  Ticket* ticket;
  bool await_ready() const noexcept { return ticket->done; }
  void await_suspend(std::coroutine_handle<> h) noexcept { ticket->waiter = h; }
  bool await_resume() const noexcept { return ticket->ok; }
};

// The awaiter is a named local holding a plain pointer (the parameter owns the ticket): GCC 12
// destroys an awaiter temporary of a co_await expression twice.
Task<bool> awaitTicket(std::shared_ptr<Ticket> ticket) {
  TicketAwaiter awaiter{ticket.get()};
  co_return co_await awaiter;
}
}  // namespace

struct PrefsStore::Impl {
  std::string path;
  std::map<std::string, PrefValue, std::less<>> values;
  std::map<std::string, Json, std::less<>> untyped;  // kept for the file, not readable
  std::uint64_t generation = 0;  // counts changes
  std::uint64_t attempted = 0;   // newest generation a finished write covered
  bool lastOk = true;
  bool flushing = false;
  std::vector<std::shared_ptr<Ticket>> tickets;

  // Changes memory only; false for a value the file cannot hold.
  bool put(std::string_view key, PrefValue value);

  // The text of the merged entries as a document's dump(2) would give it, without building the
  // document: both maps are sorted as its object is, and a typed value wins over an untyped one.
  std::string serialize() const {
    std::string out = "{";
    auto member = [&out, first = true](const std::string& key, const Json& value) mutable {
      out += first ? "\n  " : ",\n  ";
      first = false;
      out += Json(key).dump();
      out += ": ";
      for (const char c : value.dump(2)) {
        out += c;
        if (c == '\n') out += "  ";  // one level deeper
      }
    };
    auto u = untyped.begin();
    for (auto v = values.begin(); v != values.end() || u != untyped.end();) {
      if (v == values.end() || (u != untyped.end() && u->first < v->first)) {
        member(u->first, u->second);
        ++u;
        continue;
      }
      if (u != untyped.end() && u->first == v->first) ++u;
      member(v->first, toJson(v->second));
      ++v;
    }
    out += out.size() == 1 ? "}" : "\n}";
    return out + "\n";
  }
};

namespace {

Task<void> flushLoop(std::shared_ptr<PrefsStore::Impl> impl) {
  while (impl->attempted < impl->generation) {
    const std::uint64_t covered = impl->generation;
    const std::string path = impl->path;
    const std::string text = impl->serialize();
    // Closures handed to the worker capture by reference only: GCC 12 destroys by-value captures of
    // a closure inside a co_await expression twice. The frame keeps the referents alive meanwhile.
    const WriteOutcome outcome =
        co_await engine::runInBackground([&path, &text] { return writeFileAtomically(path, text); });
    impl->attempted = covered;
    impl->lastOk = outcome.ok;
    if (!outcome.ok) Global::logger().w("[Prefs] 保存偏好设置失败: " + outcome.error);

    // One pass: erasing each finished ticket from a long list shifted the rest every time.
    std::vector<std::shared_ptr<Ticket>> finished, waiting;
    for (auto& t : impl->tickets) {
      if (t->generation <= covered) {
        t->done = true;
        t->ok = outcome.ok;
        finished.push_back(std::move(t));
      } else {
        waiting.push_back(std::move(t));
      }
    }
    impl->tickets = std::move(waiting);
    // A resumed waiter may write again; the loop picks that up.
    for (auto& t : finished)
      if (t->waiter) std::exchange(t->waiter, {}).resume();
  }
  impl->flushing = false;
}

std::shared_ptr<Ticket> ticketFor(const std::shared_ptr<PrefsStore::Impl>& impl) {
  auto ticket = std::make_shared<Ticket>();
  ticket->generation = impl->generation;
  if (impl->generation <= impl->attempted) {
    ticket->done = true;
    ticket->ok = impl->lastOk;
    return ticket;
  }
  impl->tickets.push_back(ticket);
  if (!impl->flushing) {
    impl->flushing = true;
    engine::detach(flushLoop(impl));
  }
  return ticket;
}

}  // namespace

PrefsStore::PrefsStore(std::string path, PrefsLoadResult loaded) : _impl(std::make_shared<Impl>()) {
  _impl->path = std::move(path);
  for (auto& [k, v] : loaded.values) _impl->values.insert_or_assign(std::move(k), std::move(v));
  for (auto& [k, text] : loaded.untyped) {
    auto v = boundedJson::parseOrDiscarded<Json>(text);
    if (!v.is_discarded()) _impl->untyped.insert_or_assign(std::move(k), std::move(v));
  }
}

PrefsStore::PrefsStore(std::string path, std::vector<std::pair<std::string, PrefValue>> values)
    : PrefsStore(std::move(path), PrefsLoadResult{.values = std::move(values)}) {}

PrefsStore::~PrefsStore() = default;

const std::string& PrefsStore::path() const { return _impl->path; }

const PrefValue* PrefsStore::find(std::string_view key) const {
  auto it = _impl->values.find(key);
  return it == _impl->values.end() ? nullptr : &it->second;
}

std::vector<std::string> PrefsStore::keys() const {
  std::vector<std::string> out;
  for (const auto& [k, _] : _impl->values) out.push_back(k);
  return out;
}

bool PrefsStore::Impl::put(std::string_view key, PrefValue value) {
  if (!validUtf8(key) || !storable(value)) return false;
  if (auto old = untyped.find(key); old != untyped.end()) untyped.erase(old);
  auto it = values.find(key);
  if (it != values.end()) {
    it->second = std::move(value);
  } else {
    values.emplace(std::string(key), std::move(value));
  }
  return true;
}

Task<bool> PrefsStore::set(std::string_view key, PrefValue value) {
  if (!_impl->put(key, std::move(value))) return ready(false);
  ++_impl->generation;
  return awaitTicket(ticketFor(_impl));
}

Task<bool> PrefsStore::setAll(std::vector<std::pair<std::string, PrefValue>> entries) {
  for (const auto& [key, value] : entries)
    if (!validUtf8(key) || !storable(value)) return ready(false);
  if (entries.empty()) return ready(true);
  for (auto& [key, value] : entries) _impl->put(key, std::move(value));
  ++_impl->generation;
  return awaitTicket(ticketFor(_impl));
}

Task<bool> PrefsStore::remove(std::string_view key) {
  auto it = _impl->values.find(key);
  auto untyped = _impl->untyped.find(key);
  if (it != _impl->values.end()) _impl->values.erase(it);
  else if (untyped != _impl->untyped.end()) _impl->untyped.erase(untyped);
  else return flush();
  ++_impl->generation;
  return awaitTicket(ticketFor(_impl));
}

Task<bool> PrefsStore::flush() { return awaitTicket(ticketFor(_impl)); }

PrefsLoadResult PrefsStore::load(const std::string& path) {
  PrefsLoadResult result;
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
    // Not ours to move; writes will fail and say so.
    result.warnings.push_back("[Prefs] 偏好设置路径是一个目录: " + path + "，以空设置启动");
    return result;
  }
  std::string problem;
  try {
    const std::string text = files::readRegularFile(path, kMaxFileBytes);
    const auto parsed = parseSettings(text);
    if (text.empty()) {
      problem = "文件为空";
    } else if (parsed.problem != Problem::none) {
      problem = parsed.detail;
    } else if (!parsed.value.is_object()) {
      problem = "不是 JSON 对象";
    } else {
      std::vector<std::string> untypedKeys;
      for (const auto& [key, value] : parsed.value.items()) {
        if (auto v = fromJson(value)) {
          result.values.emplace_back(key, std::move(*v));
        } else {
          result.untyped.emplace_back(key, value.dump());
          untypedKeys.push_back(key);
        }
      }
      if (!untypedKeys.empty())
        result.warnings.push_back("[Prefs] 保留 " + std::to_string(untypedKeys.size()) +
                                  " 项无法按类型读取的设置: " +
                                  text::truncate(text::join(untypedKeys, ", "), kMaxLoggedBytes));
      return result;
    }
  } catch (const std::system_error& e) {
    if (e.code() == std::errc::no_such_file_or_directory) return result;
    problem = describeReadError(e);
  }
  const std::string note = keepAside(path, result.keptAsidePath);
  result.warnings.push_back("[Prefs] 偏好设置文件无法读取(" + problem + ")，" + note + "，以空设置启动");
  return result;
}

// ---------------------------------------------------------------------------------------------------
// Prefs

namespace detail {
void throwPrefsTypeError(std::string_view key, std::string_view wanted, const PrefValue& stored) {
  throw PrefsTypeError("preference \"" + std::string(key) + "\" holds " + typeOf(stored) + ", not " +
                       std::string(wanted));
}

std::int64_t checkIntegerRange(std::string_view key, std::int64_t v, std::int64_t lo, std::int64_t hi) {
  if (v < lo || v > hi)
    throw PrefsTypeError("preference \"" + std::string(key) + "\" holds " + std::to_string(v) +
                         ", out of the range of the type asked for");
  return v;
}
}  // namespace detail

namespace {

struct PrefsState {
  std::unique_ptr<PrefsStore> store;
  // The thread that opened the store; on every other thread the store counts as not open.
  std::atomic<std::thread::id> owner{};
  bool initStarted = false;
};

PrefsState& state() {
  static PrefsState s;
  return s;
}

// Owned settings read with their defaults; a value of the wrong type (a stray write under an owned key)
// counts as absent rather than breaking whoever asks, start-up included.
template <typename T>
T readOr(std::string_view key, T fallback) {
  try {
    if (auto v = Prefs::read<T>(key)) return std::move(*v);
  } catch (const PrefsTypeError& e) {
    Global::logger().w(std::string("[Prefs] 设置类型不符，按默认值处理: ") + e.what());
  }
  return fallback;
}

StringListRef share(std::vector<std::string> list) {
  return std::make_shared<const std::vector<std::string>>(std::move(list));
}

using PrefEntries = std::vector<std::pair<std::string, PrefValue>>;
using OrderedJson = nlohmann::ordered_json;

struct LegacyFile {
  std::optional<PrefEntries> settings;  // the file's entries in its order, when it holds an object
  std::optional<std::string> warning;   // the file could never be migrated and was kept aside
};

// Reads a JSON text's top-level object as a list of members in the file's order, the values nested in
// them as insertion-ordered JSON. An insertion-ordered object scans its keys on every insertion, which
// made a file of many keys quadratic; the top level here is a list with a hash index instead. As with
// the ordered parser, a key given twice keeps its last value at its first place.
class LegacyObjectReader {
 public:
  std::vector<std::pair<std::string, OrderedJson>> members;
  bool isObject = false;  // whether the text's value is an object
  std::string error;      // the parser's message when it failed

  bool null() { return put(OrderedJson(nullptr)); }
  bool boolean(bool v) { return put(OrderedJson(v)); }
  bool number_integer(OrderedJson::number_integer_t v) { return put(OrderedJson(v)); }
  bool number_unsigned(OrderedJson::number_unsigned_t v) { return put(OrderedJson(v)); }
  bool number_float(OrderedJson::number_float_t v, const std::string&) { return put(OrderedJson(v)); }
  bool string(std::string& v) { return put(OrderedJson(std::move(v))); }
  bool binary(OrderedJson::binary_t& v) { return put(OrderedJson::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(OrderedJson::object()); }
  bool start_array(std::size_t) { return open(OrderedJson::array()); }
  bool key(std::string& k) {
    if (isObject) _keys.back() = std::move(k);  // a key always belongs to the innermost open object
    return true;
  }
  bool end_object() { return close(true); }
  bool end_array() { return close(false); }
  bool parse_error(std::size_t, const std::string&, const OrderedJson::exception& e) {
    error = e.what();
    return false;
  }

 private:
  // Places a value where the parse stands; the pointer stays valid while the value is open, since
  // only a closed sibling can move when its container grows.
  OrderedJson* place(OrderedJson v) {
    if (_open.empty()) {
      const auto [it, fresh] = _index.try_emplace(_keys.back(), members.size());
      if (fresh) members.emplace_back(_keys.back(), std::move(v));
      else members[it->second].second = std::move(v);
      return &members[it->second].second;
    }
    OrderedJson& parent = *_open.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    OrderedJson& slot = parent[_keys.back()];
    slot = std::move(v);
    return &slot;
  }
  bool put(OrderedJson v) {
    if (isObject && _depth > 0) place(std::move(v));
    return true;
  }
  bool open(OrderedJson container) {
    const bool object = container.is_object();
    if (_depth++ == 0) {
      isObject = object;
      if (object) _keys.emplace_back();
      return true;
    }
    if (!isObject) return true;  // nothing of it is kept
    _open.push_back(place(std::move(container)));
    if (object) _keys.emplace_back();
    return true;
  }
  bool close(bool object) {
    --_depth;
    if (!isObject) return true;
    if (object) _keys.pop_back();
    if (_depth > 0) _open.pop_back();
    return true;
  }

  int _depth = 0;
  std::vector<OrderedJson*> _open;  // the containers being filled, below the top-level object
  std::vector<std::string> _keys;   // the current key of each open object, the top level's first
  std::unordered_map<std::string, std::size_t> _index;  // top-level key -> place in `members`
};

PrefEntries legacyEntries(std::vector<std::pair<std::string, OrderedJson>> members) {
  PrefEntries out;
  out.reserve(members.size());
  for (auto& [key, value] : members) {
    auto typed = fromJson(value);
    out.emplace_back(std::move(key), typed ? std::move(*typed) : PrefValue(value.dump()));
  }
  return out;
}

// Blocking. A read error or invalid JSON throws, so that the next start tries again. A file no later
// start could take either (not a regular file, too large, nested too deep) is kept aside instead.
LegacyFile readLegacyFile(const std::string& file) {
  LegacyFile out;
  std::string problem;
  try {
    const std::string text = files::readRegularFile(file, kMaxFileBytes);
    if (text.empty()) return out;
    if (boundedJson::nestsDeeperThan(text)) {
      problem = "嵌套超过 " + std::to_string(boundedJson::kMaxDepth) + " 层";
    } else {
      LegacyObjectReader reader;
      if (!OrderedJson::sax_parse(text, &reader))
        throw std::runtime_error("不是有效的 JSON: " + text::truncate(text::validUtf8(reader.error), kMaxLoggedBytes));
      if (reader.isObject) out.settings = legacyEntries(std::move(reader.members));
      return out;
    }
  } catch (const std::system_error& e) {
    if (e.code() == std::errc::no_such_file_or_directory) return out;
    if (!refusedForSizeOrKind(e)) throw std::runtime_error(e.code().message());
    problem = describeReadError(e);
  }
  std::optional<std::string> aside;
  const std::string note = keepAside(file, aside);
  out.warning = "[Prefs] 旧版设置文件无法迁移(" + problem + ")，" + note + "，不再迁移";
  return out;
}

// Brings the settings of the earlier key-value file over once, in one write of the store that holds
// the marker too: the marker is on disk only with every value, so a failed run is retried at the
// next start.
Task<void> migrateLegacyFile() {
  if (readOr<bool>(Prefs::kLegacyMigrated, false)) co_return;
  bool markerPending = false;
  try {
    const std::string file = AppDirs::documents() + "/" + Prefs::kLegacyFileName;
    auto legacy = co_await engine::runInBackground([&file] { return readLegacyFile(file); });
    if (legacy.warning) Global::logger().w(*legacy.warning);
    // The values and the marker reach the file together or not at all.
    PrefEntries entries = legacy.settings ? std::move(*legacy.settings) : PrefEntries{};
    entries.emplace_back(Prefs::kLegacyMigrated, true);
    markerPending = true;
    if (!co_await Prefs::writeValues(std::move(entries))) throw std::runtime_error("旧版设置未能保存");
    markerPending = false;
  } catch (...) {
    Global::logger().e("[Prefs] 迁移旧版设置失败", std::current_exception());
  }
  // A marker that only reached memory must not reach the file with a later write.
  if (markerPending) co_await Prefs::remove(Prefs::kLegacyMigrated);
}

}  // namespace

std::string Prefs::filePath() { return AppDirs::support() + "/" + kFileName; }

bool Prefs::isOpen() {
  auto& s = state();
  return s.owner.load() == std::this_thread::get_id() && s.store != nullptr;
}

const PrefValue* Prefs::lookup(std::string_view key) { return isOpen() ? state().store->find(key) : nullptr; }

Task<void> Prefs::init() {
  auto& s = state();
  if (s.initStarted) co_return;
  s.initStarted = true;

  const std::string path = filePath();
  auto loaded = co_await engine::runInBackground([&path] { return PrefsStore::load(path); });
  for (const auto& w : loaded.warnings) Global::logger().w(w);
  s.store = std::make_unique<PrefsStore>(path, std::move(loaded));
  s.owner.store(std::this_thread::get_id());

  pronunciationAccentNotifier().set(pronunciationAccent());
  hiddenBottomNavKeysNotifier().set(share(hiddenBottomNavKeys()));
  bottomNavShortcutKeysNotifier().set(share(bottomNavShortcutKeys()));
  fullScreenNotifier().set(isFullScreen());

  co_await migrateLegacyFile();
  co_await applyFullScreenMode();
}

Task<void> Prefs::closeForTesting() {
  auto& s = state();
  if (s.store) co_await s.store->flush();
  s.owner.store(std::thread::id{});
  s.store.reset();
  s.initStarted = false;
  pronunciationAccentNotifier().set("us");
  hiddenBottomNavKeysNotifier().set(share({}));
  bottomNavShortcutKeysNotifier().set(share({}));
  fullScreenNotifier().set(true);
}

Task<bool> Prefs::writeValue(std::string_view key, PrefValue value) {
  if (!isOpen()) return ready(false);
  return state().store->set(key, std::move(value));
}

Task<bool> Prefs::writeValues(std::vector<std::pair<std::string, PrefValue>> entries) {
  if (!isOpen()) return ready(false);
  return state().store->setAll(std::move(entries));
}

Task<bool> Prefs::write(std::string_view key, const nlohmann::json& value) {
  auto typed = fromJson(value);
  if (!typed) return ready(false);
  return writeValue(key, std::move(*typed));
}

Task<bool> Prefs::remove(std::string_view key) {
  if (!isOpen()) return ready(false);
  return state().store->remove(key);
}

std::string Prefs::pronunciationAccent() { return readOr<std::string>(kPronunciationAccent, "us"); }

Task<bool> Prefs::setPronunciationAccent(std::string accent) {
  const bool ok = co_await write(kPronunciationAccent, accent);
  pronunciationAccentNotifier().set(accent);
  co_return ok;
}

Task<std::string> Prefs::togglePronunciationAccent() {
  std::string next = pronunciationAccent() == "uk" ? "us" : "uk";
  co_await setPronunciationAccent(next);
  co_return next;
}

bool Prefs::isFullScreen() { return readOr<bool>(kFullScreenMode, true); }

Task<bool> Prefs::setFullScreen(bool enabled) {
  const bool ok = co_await write(kFullScreenMode, enabled);
  fullScreenNotifier().set(enabled);
  co_await applyFullScreenMode(enabled);
  co_return ok;
}

Task<bool> Prefs::toggleFullScreen() {
  const bool next = !isFullScreen();
  co_await setFullScreen(next);
  co_return next;
}

Task<void> Prefs::applyFullScreenMode(std::optional<bool> enabled) {
  // Immersive and edge-to-edge modes hide or show a phone's system bars. A desktop window has none,
  // so on this platform the setting is stored and published and there is nothing to switch.
  const bool immersive = enabled.value_or(isFullScreen());
  Global::logger().d(std::string("[Prefs] 全屏模式: ") + (immersive ? "沉浸" : "边到边") + "(桌面窗口无系统栏)");
  co_return;
}

std::vector<std::string> Prefs::hiddenBottomNavKeys() {
  return readOr<std::vector<std::string>>(kHiddenBottomNavKeys, {});
}

Task<bool> Prefs::setHiddenBottomNavKeys(std::vector<std::string> keys) {
  const bool ok = co_await write(kHiddenBottomNavKeys, keys);
  hiddenBottomNavKeysNotifier().set(share(std::move(keys)));
  co_return ok;
}

std::vector<std::string> Prefs::bottomNavShortcutKeys() {
  return readOr<std::vector<std::string>>(kBottomNavShortcutKeys, {});
}

Task<bool> Prefs::setBottomNavShortcutKeys(std::vector<std::string> keys) {
  const bool ok = co_await write(kBottomNavShortcutKeys, keys);
  bottomNavShortcutKeysNotifier().set(share(std::move(keys)));
  co_return ok;
}

bool Prefs::hideAiContent() { return readOr<bool>(kHideAiContent, false); }

Task<bool> Prefs::setHideAiContent(bool hide) { return write(kHideAiContent, hide); }

Task<bool> Prefs::setHideK12Content(bool hide) { return write(kHideK12Content, hide); }

engine::Observable<std::string>& Prefs::pronunciationAccentNotifier() {
  static engine::Observable<std::string> notifier{pronunciationAccent()};
  return notifier;
}

engine::Observable<StringListRef>& Prefs::hiddenBottomNavKeysNotifier() {
  static engine::Observable<StringListRef> notifier{share(hiddenBottomNavKeys())};
  return notifier;
}

engine::Observable<StringListRef>& Prefs::bottomNavShortcutKeysNotifier() {
  static engine::Observable<StringListRef> notifier{share(bottomNavShortcutKeys())};
  return notifier;
}

engine::Observable<bool>& Prefs::fullScreenNotifier() {
  static engine::Observable<bool> notifier{isFullScreen()};
  return notifier;
}

}  // namespace vokra
