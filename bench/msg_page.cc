// The messages page opened on a conversation of 9999 messages in a shown 420 × 800 window, from the
// page's construction to the end of the paint of the first frame that shows its rows: the answer's
// JSON decoded, the conversation sorted (the server sends the newest first), the list placed at its
// newest end with only the rows in view built, laid out and painted. The transfer itself is not
// counted. Goal: 300 ms.
//
// Two more cases split the figure: the page's own share, with the conversation handed over already
// decoded, and the decoding of the answer alone.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm.h>

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/db/tables/users.h"
#include "app/page/msg/msg_page.h"
#include "engine/async/run_loop.h"

namespace {

using namespace vokra;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr int kMessages = 9999;

// The server's answer: a learner writing to the desk and its replies, some quoting, a few with pictures.
std::string conversationJson() {
  const std::int64_t start = DateTime::local(2025, 1, 1, 8, 0).millisecondsSinceEpoch();
  nlohmann::json all = nlohmann::json::array();
  for (int i = kMessages - 1; i >= 0; --i) {
    const bool reply = i % 3 == 2;
    nlohmann::json m = {
        {"id", "msg-" + std::to_string(i)},
        {"content", "第 " + std::to_string(i) + " 条：背单词时发音按钮有时没有声音，重新打开应用以后才恢复正常。"},
        {"msgType", reply ? "AdviceReply" : "Advice"},
        {"fromUser", reply ? nlohmann::json{{"id", "15118"}, {"userName", "sys"}} : nlohmann::json{{"id", "u1"}, {"userName", "u1"}}},
        {"toUser", reply ? nlohmann::json{{"id", "u1"}, {"userName", "u1"}} : nlohmann::json{{"id", "15118"}, {"userName", "sys"}}},
        {"createTime", start + static_cast<std::int64_t>(i) * 60000},
        {"createTimeForDisplay", "2025-01-01"},
        {"clientType", "linux"},
        {"viewed", i < kMessages - 3}};
    if (reply && i % 5 == 0) {
      m["quotedMsgId"] = "msg-" + std::to_string(i - 1);
      m["quotedMsgType"] = "Advice";
      m["quotedContent"] = "背单词时发音按钮有时没有声音";
    }
    if (!reply && i % 50 == 0) m["content"] = m["content"].get<std::string>() + "【报错图片】[\"a.png\",\"b.png\"]";
    all.push_back(std::move(m));
  }
  return all.dump();
}

struct Fixture {
  Gtk::Window window;
  Gtk::Box root{Gtk::ORIENTATION_VERTICAL};
  std::string body = conversationJson();
  std::shared_ptr<User> user;
  MsgPage* page = nullptr;
  bool framed = false;
  Clock::time_point paintedAt;

  Fixture() {
    User u;
    u.id = "u1";
    u.userName = "u1";
    u.nickName = "小明";
    user = std::make_shared<User>(u);
    window.set_default_size(420, 800);
    window.add(root);
    window.show_all();
    gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
    g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                       auto* f = static_cast<Fixture*>(self);
                       if (f->page && !f->framed && f->page->list().realisedCount() > 0) {
                         f->framed = true;
                         f->paintedAt = Clock::now();
                       }
                     }),
                     this);
  }

  static std::vector<MsgVo> decoded(const std::string& body) {
    return Decode::arrayOfObjects<MsgVo>()(nlohmann::json::parse(body));
  }
  static Task<std::vector<MsgVo>> decode(const std::string* body) { co_return decoded(*body); }
  static Task<std::vector<MsgVo>> handOver(std::vector<MsgVo>* ready) { co_return std::move(*ready); }

  // `ready`: the conversation already decoded; else the answer is decoded.
  MsgPageState::Collaborators collaborators(std::vector<MsgVo>* ready) {
    MsgPageState::Collaborators c;
    c.loggedInUser = [this] { return user; };
    c.isGuest = [] { return false; };
    c.loadMsgs = [this, ready](std::string, std::int64_t) { return ready ? handOver(ready) : decode(&body); };
    c.imageBaseUrl = [] { return std::string("http://127.0.0.1:9/"); };
    c.clientType = "linux";
    return c;
  }

  // Milliseconds from construction to the first painted frame with rows.
  double open(std::vector<MsgVo>* ready = nullptr) {
    framed = false;
    const auto start = Clock::now();
    page = Gtk::make_managed<MsgPage>(MsgPageState::create(collaborators(ready)),
                                      MsgPage::Options{.assetsDir = VOKRA_BUNDLE_DIR "/assets"});
    root.pack_start(*page, true, true);
    page->show();
    engine::iterateUntil([this] { return framed; }, std::chrono::seconds(30));
    return Ms(paintedAt - start).count();
  }
  // As the router closes a page: destroyed, which ends its state too.
  void close() {
    gtk_widget_destroy(GTK_WIDGET(page->gobj()));
    page = nullptr;
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }
};

Fixture& sharedFixture() {
  static Fixture f;
  return f;
}

void BM_OpenWith9999Messages(benchmark::State& state) {
  auto& f = sharedFixture();
  int realised = 0;
  for (auto _ : state) {
    const double ms = f.open();
    realised = f.page->list().realisedCount();
    state.SetIterationTime(ms / 1000.0);
    state.PauseTiming();
    f.close();
    state.ResumeTiming();
  }
  state.counters["budget_ms"] = 300;
  state.counters["rows_built"] = realised;
}
BENCHMARK(BM_OpenWith9999Messages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_OpenWith9999DecodedMessages(benchmark::State& state) {
  auto& fixture = sharedFixture();
  for (auto _ : state) {
    state.PauseTiming();
    auto ready = Fixture::decoded(fixture.body);
    state.ResumeTiming();
    state.SetIterationTime(fixture.open(&ready) / 1000.0);
    state.PauseTiming();
    fixture.close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenWith9999DecodedMessages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Decode9999Messages(benchmark::State& state) {
  const std::string body = conversationJson();
  for (auto _ : state) benchmark::DoNotOptimize(Fixture::decoded(body));
}
BENCHMARK(BM_Decode9999Messages)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  Gtk::Main::init_gtkmm_internals();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
