// The sync overlay, the sentence views with the word lookup card, and the painted icons in a window.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/services/toast_util.h"
#include "app/services/word_lookup/word_lookup.h"
#include "app/util/app_clock.h"
#include "app/widget/painters.h"
#include "app/widget/sentence_text_view.h"
#include "app/widget/sync_progress_overlay.h"
#include "tests/support/fake_app_server.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

class FakeDictionary : public WordLookup {
 public:
  Task<SearchWordResult> searchWordLocalOnly(std::string spell) override {
    searched.push_back(spell);
    SearchWordResult r;
    if (spell == "abandon") {
      WordVo w;
      w.id = "w1";
      w.spell = "abandon";
      w.americaPronounce = "əˈbændən";
      MeaningItemVo m;
      m.ciXing = "v.";
      m.meaning = "放弃；抛弃";
      w.meaningItems = std::vector<MeaningItemVo>{m};
      r.word = w;
      r.isInRawWordDict = false;
    }
    co_return r;
  }
  Task<RawWordChange> addRawWord(std::string) override { co_return RawWordChange{true, std::nullopt}; }
  Task<RawWordChange> deleteRawWord(std::string) override { co_return RawWordChange{true, std::nullopt}; }
  std::vector<std::string> searched;
};

// What a click on a link of the label does.
void activate(Gtk::Label& label, const char* uri) {
  gboolean handled = FALSE;
  g_signal_emit_by_name(label.gobj(), "activate-link", uri, &handled);
}

class SharedViews : public testing::Test {
 protected:
  void SetUp() override {
    WordLookup::install(dictionary);
    ToastUtil::install(toasts);
  }
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    WordLookup::install(nullptr);
    ToastUtil::install(nullptr);
    AppClock::setOffsetForTesting({});
  }
  std::string text(const std::string& name) {
    auto* l = dynamic_cast<Gtk::Label*>(ui.find(name));
    return l ? std::string(l->get_text()) : "<none>";
  }
  std::shared_ptr<FakeDictionary> dictionary = std::make_shared<FakeDictionary>();
  std::shared_ptr<test::RecordingToasts> toasts = std::make_shared<test::RecordingToasts>();
  test::DialogTestWindow ui;
};

TEST_F(SharedViews, TheSyncOverlayShowsProgressAndTheStallHint) {
  SyncStatus status;
  auto* overlay = Gtk::make_managed<SyncProgressOverlay>(false, Color(0xFF0B7C9E), false, status);
  ui.overlay.add_overlay(*overlay);
  overlay->show_all();
  ui.settle();
  EXPECT_EQ(text("e2e_sync_title"), "正在准备今日计划");
  overlay->update(false, Color(0xFF0B7C9E), true);
  ui.settle();
  EXPECT_EQ(text("e2e_sync_waiting"), "正在等待云端响应…");
  status.receivedBytes.set(15728640);
  status.progress.set({"WRITING LOCAL DATA", 1234, 5000});
  AppClock::setOffsetForTesting(std::chrono::seconds(50));
  overlay->state().tick();
  ui.settle();
  ui.snapshot("sync-overlay.png");
  EXPECT_EQ(text("e2e_sync_bytes"), "15.0 MB");
  EXPECT_EQ(text("e2e_sync_records"), "1,234 / 5,000");
  EXPECT_EQ(text("e2e_sync_stage"), "正在把云端记录写入本机");
  EXPECT_EQ(text("e2e_sync_elapsed"), "已用时 0:50");
  EXPECT_EQ(text("e2e_sync_stall").rfind("已 50 秒没有更新", 0), 0u);
  EXPECT_EQ(overlay->get_allocated_width(), ui.overlay.get_allocated_width());  // covers the page
}

TEST_F(SharedViews, TappingAWordOfASentenceOpensTheLookupCardOrSaysItIsMissing) {
  Gtk::Label& sentence = makeEnglishSpanText("I <b>abandon</b> the zzzz.", "abandon");
  ui.root.pack_start(sentence, Gtk::PACK_SHRINK);
  ui.root.show_all();
  ui.settle();
  EXPECT_EQ(std::string(sentence.get_text()), "I abandon the zzzz.");
  activate(sentence, "3");  // "zzzz"
  test::iterateUntil([&] { return !toasts->shown.empty(); }, 2s);
  EXPECT_EQ(toasts->texts(ToastType::info), std::vector<std::string>{"查不到单词: zzzz"});
  activate(sentence, "1");
  test::iterateUntil([&] { return ui.find("e2e_word_search_sheet") != nullptr; }, 2s);
  ui.settle();
  ui.snapshot("word-search-sheet.png");
  EXPECT_TRUE(ui.showsText("[əˈbændən]"));
  EXPECT_TRUE(ui.showsText("放弃；抛弃"));
  ASSERT_TRUE(ui.tap("e2e_sheet_star"));
  test::iterateFor(50ms);
  auto* star = dynamic_cast<Gtk::Button*>(ui.find("e2e_sheet_star"));
  ASSERT_NE(star, nullptr);
  EXPECT_EQ(std::string(star->get_label()), "★") << "added to the new-words book";
  ui.tapAt(*ui.find("word_search_bottom_sheet"), 3, 3);
  ui.settle();
  EXPECT_EQ(ui.find("e2e_word_search_sheet"), nullptr);
  EXPECT_EQ(dictionary->searched, (std::vector<std::string>{"zzzz", "abandon"}));
}

TEST_F(SharedViews, TheStudiedWordIgnoresTapsWhenAsked) {
  EnglishTextOptions options;
  options.ignoreTapOnStudiedWord = true;
  Gtk::Label& sentence = makeEnglishSpanText("They abandoned it.", "abandon", options);
  ui.root.pack_start(sentence, Gtk::PACK_SHRINK);
  ui.root.show_all();
  activate(sentence, "1");
  test::iterateFor(50ms);
  EXPECT_TRUE(dictionary->searched.empty());
}

TEST_F(SharedViews, AMaskedChineseWordIsAStripedBoxOfItsLength) {
  bool toggled = false;
  ChineseTextOptions options;
  options.fontSize = 16;
  options.maskHighlightWord = true;
  options.onToggleMask = [&] { toggled = true; };
  ui.root.pack_start(makeChineseSpanText("他决定<b>放弃</b>这个计划", options), Gtk::PACK_SHRINK);
  ui.root.show_all();
  ui.settle();
  ui.snapshot("chinese-masked.png");
  Gtk::Widget* mask = ui.find("masked_sentence_word_zebra");
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->get_allocated_width(), 2 * 16 + 10);
  EXPECT_EQ(mask->get_allocated_height(), static_cast<int>(std::lround(16 * 1.35)));
  EXPECT_FALSE(ui.showsText("放弃"));
  ui.tapAt(*mask->get_parent(), 2, 2);
  EXPECT_TRUE(toggled);
}

TEST_F(SharedViews, TheSoundWaveIconRepaintsOnlyWhileItPulses) {
  auto* icon = Gtk::make_managed<ModernSoundWaveIcon>(22, false);
  ui.root.pack_start(*icon, Gtk::PACK_SHRINK);
  ui.root.show_all();
  ui.settle();
  EXPECT_FALSE(icon->lastPaint().animating);
  EXPECT_EQ(icon->lastPaint().color, 0xFF64748Bu);  // idle slate on a light theme
  const int still = icon->repaintRequests();
  test::iterateFor(150ms);
  EXPECT_EQ(icon->repaintRequests(), still) << "nothing changed, nothing repainted";
  icon->setPlaying(true);
  test::iterateUntil([&] { return icon->repaintRequests() > still + 2 && icon->lastPaint().animating; }, 3s);
  EXPECT_EQ(icon->lastPaint().color, AppThemeConfig::of(AppThemeStyle::emerald).primary.argb);
  icon->setPlaying(false);
  test::iterateUntil([&] { return !icon->lastPaint().animating; }, 3s);
  EXPECT_EQ(icon->lastPaint().progress, 0);
}

}  // namespace
}  // namespace vokra
