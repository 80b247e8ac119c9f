// The AI tab while an answer streams in: a 4 KB Markdown answer (reasoning, headings, lists, a table,
// code, bold, a suggestion) arriving in 500 pieces on the page's own task. Each piece re-parses the
// whole buffer, cleans it, finds the suggestions, links the English words and rebuilds the message's
// view (cmark-gfm parse and the widgets), all on the main loop. Goal: 8 ms per piece at the end of
// the answer, where the buffer is longest.
//
// BM_PieceAtTheEnd: one more piece of a buffer of 4 KB, then one layout and paint of the window.
// BM_WholeAnswer: the 500 pieces through the runtime's partial stream, per piece on average.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm.h>

#include <memory>
#include <string>

#include "app/page/word_detail/widgets/ai_chat_tab.h"
#include "app/services/ai/ai_runtime.h"
#include "app/state/word_detail/ai_chat_state.h"
#include "app/theme/app_theme.h"
#include "app/util/completion.h"
#include "bench/support/gui_bench_main.h"
#include "engine/async/run_loop.h"

namespace vokra {

// One piece of the stream as the page's own task hands it to the state.
struct AiChatStateProbe {
  static void parseAiOutput(AiChatState& state, const std::string& raw) { state._parseAiOutput(raw); }
};

}  // namespace vokra

namespace {

using namespace vokra;

constexpr std::size_t kAnswerBytes = 4096;
constexpr int kPieces = 500;

// A streamed answer of about 4 KB in the shape the explanation prompt asks for.
std::string answer() {
  std::string a = "<think>先想想这个词的常见搭配和容易混淆的地方，再给出简短的用法提示。</think>\n";
  int i = 0;
  while (a.size() < kAnswerBytes - 200) {
    a += "### 🔗 搭配 " + std::to_string(++i) + "\n";
    a += "- **be optimistic about** the future — 对未来感到乐观\n";
    a += "- remain *cautiously* optimistic — 保持谨慎乐观\n\n";
    a += "| 词 | 意思 |\n|---|---|\n| optimistic | 乐观的 |\n| hopeful | 抱有希望的 |\n\n";
    a += "💡 用法：don't confuse it with `optimal`, see https://example.com/words now.\n\n";
  }
  a += "[我想知道它和 hopeful 有什么区别？](suggest:)";
  return a;
}

class BenchRuntime : public AiRuntime {
 public:
  Task<AiResponse> runTask(AiRequest request) override {
    taskId = request.taskId;
    co_return co_await done.wait();
  }
  AiCapabilityLevel capabilityLevel() const override { return AiCapabilityLevel::full; }
  engine::Signal<const AiPartial&>& partialStream() override { return partials; }
  std::uint64_t taskId = 0;
  Completion<AiResponse> done;
  engine::Signal<const AiPartial&> partials;
};

struct Fixture {
  std::shared_ptr<BenchRuntime> runtime = std::make_shared<BenchRuntime>();
  AiService service{runtime};
  std::shared_ptr<AiChatState> state;
  Gtk::Window window;
  AiChatTab* tab = nullptr;

  Fixture() {
    state = std::make_shared<AiChatState>(AiChatState::Deps{.aiService = [this] { return &service; }});
    window.set_default_size(420, 800);
    tab = &dynamic_cast<AiChatTab&>(renderAiExplanation(state, AppThemeConfig::of(AppThemeStyle::emerald)));
    window.add(*tab);
    window.show_all();
    gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
    auto word = std::make_shared<WordVo>();
    word->spell = "optimistic";
    engine::detachKeepingAlive(state->prefetchAiExplanation(word), state);
    engine::iterateUntil([&] { return runtime->taskId != 0; }, std::chrono::seconds(5));
  }
  ~Fixture() {
    runtime->done.complete(AiResponse::ok(""));
    engine::iterateUntil([&] { return state->requestsInFlight() == 0; }, std::chrono::seconds(5));
    state->dispose();
  }
  void piece(const std::string& text) { runtime->partials.emit(AiPartial{runtime->taskId, text}); }
  void paint() {
    gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
  }
};

void BM_PieceAtTheEnd(benchmark::State& st) {
  Fixture f;
  const std::string full = answer();
  const std::string head = full.substr(0, full.size() - full.size() / kPieces);
  bool whole = false;
  for (auto _ : st) {
    // Alternately the buffer without and with its last piece, so that every round changes the message.
    AiChatStateProbe::parseAiOutput(*f.state, whole ? full : head);
    whole = !whole;
    f.paint();
  }
  st.counters["budget_ms"] = 8;
  st.counters["answer_bytes"] = static_cast<double>(full.size());
}
BENCHMARK(BM_PieceAtTheEnd)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_WholeAnswer(benchmark::State& st) {
  const std::string full = answer();
  const std::size_t step = (full.size() + kPieces - 1) / kPieces;
  for (auto _ : st) {
    st.PauseTiming();
    Fixture f;
    st.ResumeTiming();
    // Pieces are cut at character starts so that each is whole UTF-8, as the runtime hands them over.
    std::size_t at = 0;
    int pieces = 0;
    while (at < full.size()) {
      std::size_t end = std::min(full.size(), at + step);
      while (end < full.size() && (static_cast<unsigned char>(full[end]) & 0xC0) == 0x80) ++end;
      f.piece(full.substr(at, end - at));
      at = end;
      ++pieces;
    }
    f.paint();
    st.PauseTiming();
    st.counters["pieces"] = pieces;
    st.ResumeTiming();
  }
  st.SetItemsProcessed(st.iterations() * kPieces);
}
BENCHMARK(BM_WholeAnswer)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return vokra::bench::runGuiBenchmarks(argc, argv); }
