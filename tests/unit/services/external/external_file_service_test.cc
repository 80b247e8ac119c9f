/*
 * Checks how files handed over by the platform turn into Excel import requests, with a fake
 * channel standing in for the engine's. Fixture wires an ExternalFileService to that channel, a
 * login flag and a list recording what was opened. A test installs the handler with
 * initializeChannel, begins handling with startDelivering, then pushes calls through the channel
 * and inspects the list and the stash. That order matters, since a file sent between the two steps
 * is lost. The other tests cover decoding a channel value, the engine-backed channel and reading a
 * file's bytes.
 */
#include "app/services/external/external_file_service.h"

#include <gtest/gtest.h>

#include "tests/support/loop.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

using Json = nlohmann::json;

class FakeChannel : public ExternalFileChannel {
 public:
  engine::Subscription onCall(std::function<void(const engine::MethodCall&)> handler) override {
    // Counts subscriptions, so a service that listened again on a second initializeChannel would
    // show up as 2.
    ++installs;
    return calls.listen([handler](const engine::MethodCall& c) { handler(c); });
  }
  Task<Json> getInitialFile() override {
    ++initialQueries;
    // The co_return below makes this body a coroutine, so the exception travels through the task
    // to whoever awaits it.
    if (failInitial) throw engine::MissingPluginException(EngineExternalFileChannel::kName, "getInitialFile");
    co_return initial;
  }
  void receive(Json args, std::string method = "onFileReceived") { calls.emit({method, std::move(args)}); }

  engine::Signal<const engine::MethodCall&> calls;
  int installs = 0;
  int initialQueries = 0;
  bool failInitial = false;
  Json initial = nullptr;
};

// The callbacks capture this and read loggedIn at each call, so a test can log in or out midway.
// service comes last because it is built from channel and must be destroyed before the members its
// callbacks touch. A copied Fixture would still report to the one it was copied from.
struct Fixture {
  std::shared_ptr<FakeChannel> channel = std::make_shared<FakeChannel>();
  bool loggedIn = true;
  std::vector<ExcelImportArgs> opened;
  ExternalFileService service{{channel, [this] { return loggedIn; }, [this](ExcelImportArgs a) { opened.push_back(a); }}};

  std::vector<std::string> openedPaths() const {
    std::vector<std::string> out;
    for (const auto& a : opened) out.push_back(a.file ? a.file->path : "(none)");
    return out;
  }
};

Json file(const std::string& path, const std::string& name = "words.xlsx") { return {{"path", path}, {"name", name}}; }

TEST(ExternalImportFile, ChannelValues) {
  // An empty name is accepted but an empty path is not. A missing, null or non-string field, or a
  // value that is no object, gives nullopt.
  const std::vector<std::pair<Json, std::optional<ExternalImportFile>>> cases = {
      {file("/tmp/a.xlsx", "a.xlsx"), ExternalImportFile{"a.xlsx", "/tmp/a.xlsx"}},
      {file("/tmp/a.xlsx", ""), ExternalImportFile{"", "/tmp/a.xlsx"}},
      {file("", "a.xlsx"), std::nullopt},
      {Json{{"path", "/tmp/a.xlsx"}}, std::nullopt},
      {Json{{"path", 3}, {"name", "x"}}, std::nullopt},
      {Json{{"path", "/p"}, {"name", nullptr}}, std::nullopt},
      {Json::array({"/p", "n"}), std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(ExternalImportFile::fromChannelValue(value), expected) << value;
}

TEST(ExternalFileService, FilesReachTheImportScreenOnceSomeoneIsLoggedIn) {
  Fixture f;
  f.service.initializeChannel();
  f.service.initializeChannel();
  EXPECT_EQ(f.channel->installs, 1);

  f.channel->receive(file("/early.xlsx"));  // before handling starts: nobody listens
  test::runUntilComplete(f.service.startDelivering());
  EXPECT_TRUE(f.opened.empty());
  EXPECT_EQ(f.channel->initialQueries, 1);

  f.channel->receive(file("/a.xlsx"));
  f.channel->receive(file(""));                       // malformed: ignored
  f.channel->receive(file("/b.xlsx"), "otherMethod");  // other methods: ignored
  EXPECT_EQ(f.openedPaths(), std::vector<std::string>{"/a.xlsx"});

  // While logged out nothing opens, and the stash has room for one file: /d.xlsx replaces /c.xlsx,
  // which is never opened.
  f.loggedIn = false;
  f.channel->receive(file("/c.xlsx"));
  f.channel->receive(file("/d.xlsx", "d"));
  EXPECT_EQ(f.opened.size(), 1u);
  ASSERT_TRUE(f.service.stashed());
  EXPECT_EQ(f.service.stashed()->path, "/d.xlsx");

  f.loggedIn = true;
  test::runUntilComplete(f.service.startDelivering());
  EXPECT_EQ(f.openedPaths(), (std::vector<std::string>{"/a.xlsx", "/d.xlsx"}));
  EXPECT_FALSE(f.service.stashed());
  EXPECT_EQ(f.channel->initialQueries, 1);  // the stash stood in for the query
  f.channel->receive(file("/e.xlsx"));
  EXPECT_EQ(f.opened.size(), 3u);  // one handler, however often handling starts
}

TEST(ExternalFileService, InitialFileAnswers) {
  struct Case {
    const char* what;
    Json answer;
    bool fail;
    bool loggedIn;
    std::vector<std::string> opened;
    bool stashed;
  };
  const std::vector<Case> cases = {
      {"a file", file("/init.xlsx"), false, true, {"/init.xlsx"}, false},
      {"a file before login", file("/init.xlsx"), false, false, {}, true},
      {"no file", nullptr, false, true, {}, false},
      {"malformed", Json{{"name", "x"}}, false, true, {}, false},
      {"no native side", nullptr, true, true, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.loggedIn = c.loggedIn;
    // The answer has to be set before startDelivering, because that is when the service asks for
    // it.
    f.channel->initial = c.answer;
    f.channel->failInitial = c.fail;
    f.service.initializeChannel();
    EXPECT_NO_THROW(test::runUntilComplete(f.service.startDelivering()));
    EXPECT_EQ(f.openedPaths(), c.opened);
    EXPECT_EQ(f.service.stashed().has_value(), c.stashed);
  }
}

TEST(ExternalFileService, EngineChannelIsInertWithoutANativeSide) {
  EngineExternalFileChannel channel;
  EXPECT_THROW(test::runUntilComplete(channel.getInitialFile()), engine::MissingPluginException);
  std::vector<std::string> methods;
  auto sub = channel.onCall([&](const engine::MethodCall& c) { methods.push_back(c.method + ":" + c.arguments.dump()); });
  // Plays the native side by sending on the same channel name. The object with method and
  // arguments reaches the handler, while the bare string after it is dropped without an exception.
  engine::EventChannel(EngineExternalFileChannel::kName).send({{"method", "onFileReceived"}, {"arguments", file("/x")}});
  engine::EventChannel(EngineExternalFileChannel::kName).send("not a call");
  EXPECT_EQ(methods, std::vector<std::string>{"onFileReceived:" + file("/x").dump()});
}

TEST(ExternalImportFile, ReadsTheWholeFile) {
  test::TempDir dir;
  // The length is explicit because the content holds a NUL: 4 + 1 + 4 = 9 bytes, where a plain
  // literal would end after the first 4.
  test::writeFile(dir.file("w.xlsx"), std::string("PK\x03\x04\0rest", 9));
  const ExternalImportFile f{"w.xlsx", dir.file("w.xlsx")};
  EXPECT_EQ(test::runUntilComplete(f.readBytes()), std::string("PK\x03\x04\0rest", 9));
  // A missing file must surface as an exception from the task, not as empty content.
  EXPECT_THROW(test::runUntilComplete(ExternalImportFile{"x", dir.file("missing")}.readBytes()), std::system_error);
}

}  // namespace
}  // namespace vokra
