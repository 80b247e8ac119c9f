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

// Stands in for the dictionary behind the lookup card. Just "abandon" has an entry; any other
// spelling returns a default result with no word in it, which the sentence view turns into the
// "not found" toast.
class FakeDictionary : public WordLookup {
 public:
  // The spelling is recorded before it is matched, so misses stand in the list as well as hits, in
  // the order the views asked. Nothing is awaited in the body, so once started it runs straight to
  // its result.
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
      // The word starts outside the new-words book, which gives the tap on the card's star a
      // change to show.
      r.isInRawWordDict = false;
    }
    co_return r;
  }
  // Both edits report the same fixed outcome and record nothing, so a test can see them just
  // through what the card shows afterwards.
  Task<RawWordChange> addRawWord(std::string) override { co_return RawWordChange{true, std::nullopt}; }
  Task<RawWordChange> deleteRawWord(std::string) override { co_return RawWordChange{true, std::nullopt}; }
  std::vector<std::string> searched;
};

// Whether any run of the laid-out text is underlined.
bool underlined(Gtk::Label& label) {
  bool found = false;
  // The iterator is created for the caller and is destroyed below; the attribute list stays the
  // layout's own and must not be freed here.
  PangoAttrIterator* it = pango_attr_list_get_iterator(pango_layout_get_attributes(label.get_layout()->gobj()));
  // A new iterator already stands on the first range of the text, so that range is checked before
  // moving on. A plain while loop would skip it.
  do {
    auto* u = reinterpret_cast<PangoAttrInt*>(pango_attr_iterator_get(it, PANGO_ATTR_UNDERLINE));
    // The attribute is null where no underline is set for the range. An explicit "none" also
    // counts as not underlined.
    found |= u && u->value != PANGO_UNDERLINE_NONE;
  } while (pango_attr_iterator_next(it));
  pango_attr_iterator_destroy(it);
  return found;
}

// The lookup, the toasts and the clock offset are shared by the whole process, so each test puts
// its own fakes in place first and takes them out again at the end. The tests then add their
// widgets to the window's overlay or root box and let the main loop settle before reading sizes or
// texts, since nothing is laid out earlier.
class SharedViews : public testing::Test {
 protected:
  void SetUp() override {
    WordLookup::install(dictionary);
    ToastUtil::install(toasts);
  }
  void TearDown() override {
    // The picture is taken here because the window is a member and still holds the widgets of the
    // failed test; they go with the fixture later.
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    WordLookup::install(nullptr);
    ToastUtil::install(nullptr);
    // Back to a zero offset: the overlay test moves the clock by 50 seconds, and later tests in
    // the same process would inherit that.
    AppClock::setOffsetForTesting({});
  }
  std::string text(const std::string& name) {
    auto* l = dynamic_cast<Gtk::Label*>(ui.find(name));
    return l ? std::string(l->get_text()) : "<none>";
  }
  // A press and release of the first button on the word as laid out.
  void tapWord(SentenceText& sentence, const std::string& word) {
    const auto at = sentence.pointOn(word);
    // A failed assertion leaves this helper but not the calling test, which goes on without the
    // tap. The point is in the sentence's own coordinates, as tapAt is given the sentence too.
    ASSERT_TRUE(at) << word;
    ui.tapAt(sentence, at->first, at->second);
  }
  std::shared_ptr<FakeDictionary> dictionary = std::make_shared<FakeDictionary>();
  std::shared_ptr<test::RecordingToasts> toasts = std::make_shared<test::RecordingToasts>();
  // Declared last and so destroyed first: the widgets are gone before the fixture lets go of the
  // dictionary and the toasts.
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
  // 15728640 is 15 * 1024 * 1024, so the label reads "15.0 MB"; the unit counts in steps of 1024.
  status.receivedBytes.set(15728640);
  status.progress.set({"WRITING LOCAL DATA", 1234, 5000});
  // Moving the clock replaces a real wait of 50 seconds. The texts that depend on time follow at
  // the tick below, which is why the offset is set before it.
  AppClock::setOffsetForTesting(std::chrono::seconds(50));
  overlay->state().tick();
  ui.settle();
  ui.snapshot("sync-overlay.png");
  EXPECT_EQ(text("e2e_sync_bytes"), "15.0 MB");
  EXPECT_EQ(text("e2e_sync_records"), "1,234 / 5,000");
  EXPECT_EQ(text("e2e_sync_stage"), "正在把云端记录写入本机");
  EXPECT_EQ(text("e2e_sync_elapsed"), "已用时 0:50");
  // A search from the end limited to position 0 finds the text just at the start, so this checks
  // the beginning and leaves the rest of the hint free.
  EXPECT_EQ(text("e2e_sync_stall").rfind("已 50 秒没有更新", 0), 0u);
  EXPECT_EQ(overlay->get_allocated_width(), ui.overlay.get_allocated_width());  // covers the page
}

// The pixels a widget draws now.
std::vector<unsigned char> barPixels(Gtk::Widget& w) {
  // The widget is drawn into an image of its own, not read from the screen. A new image starts
  // cleared, so two results differ just where the widget drew something else.
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w.get_allocated_width(), w.get_allocated_height());
  auto cr = Cairo::Context::create(surface);
  gtk_widget_draw(w.gobj(), cr->cobj());
  // Drawing still pending must reach the memory before it is read directly. The bytes are then
  // copied, as the surface ends with this function.
  surface->flush();
  const unsigned char* data = surface->get_data();
  return {data, data + surface->get_stride() * surface->get_height()};
}

TEST_F(SharedViews, TheSyncOverlayCardIsAtMost380WideWithAnHourglassAndABarThatRuns) {
  SyncStatus status;
  auto* overlay = Gtk::make_managed<SyncProgressOverlay>(false, Color(0xFF0B7C9E), false, status);
  ui.overlay.add_overlay(*overlay);
  overlay->show_all();
  ui.settle();
  ui.snapshot("sync-overlay-preparing.png");
  Gtk::Widget* card = ui.find("e2e_sync_progress_card");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->get_allocated_width(), 380) << "a 900 px window gives the card its most";
  int x = 0, y = 0;
  card->translate_coordinates(*overlay, 0, 0, x, y);
  // 190 is half the card's 380. The one-pixel tolerance covers the rounding when an odd remainder
  // is split between the two sides.
  EXPECT_NEAR(x + 190, overlay->get_allocated_width() / 2, 1);
  EXPECT_NEAR(y + card->get_allocated_height() / 2, overlay->get_allocated_height() / 2, 1);
  EXPECT_NE(ui.find("e2e_sync_hourglass"), nullptr);

  // The running bar moves from frame to frame, and a rebuild keeps the same bar moving.
  auto* bar = ui.find("e2e_sync_running_bar");
  ASSERT_NE(bar, nullptr);
  const auto first = barPixels(*bar);
  // The wait gives up silently after two seconds, so the expectation after it is what fails when
  // the bar never moves.
  test::iterateUntil([&] { return barPixels(*bar) != first; }, 2s);
  EXPECT_NE(barPixels(*bar), first) << "the bar stands still";
  overlay->state().tick();
  ui.settle();
  // The same pointer means the rebuild kept the widget. A new bar would begin its run again at
  // each tick.
  EXPECT_EQ(ui.find("e2e_sync_running_bar"), bar);
  const auto afterRebuild = barPixels(*bar);
  test::iterateUntil([&] { return barPixels(*bar) != afterRebuild; }, 2s);
  EXPECT_NE(barPixels(*bar), afterRebuild);

  overlay->update(false, Color(0xFF0B7C9E), true);
  ui.settle();
  EXPECT_EQ(ui.find("e2e_sync_hourglass"), nullptr) << "the syncing card has the cloud instead";
  EXPECT_EQ(ui.find("e2e_sync_running_bar"), bar) << "no records yet: the same running bar";

  // A narrow window narrows the card with it; the texts wrap inside.
  ui.window.resize(320, 700);
  ui.settle();
  ui.snapshot("sync-overlay-narrow.png");
  // A window may refuse to shrink below what its content asks for; the card limits below mean
  // something only at exactly 320.
  ASSERT_EQ(ui.window.get_allocated_width(), 320);
  card = ui.find("e2e_sync_progress_card");
  // 16 px stay free on each side, so the card may take at most 320 - 32 = 288 px. It is looked up
  // again because the update above changed its content.
  EXPECT_LE(card->get_allocated_width(), 320 - 32);
  card->translate_coordinates(*overlay, 0, 0, x, y);
  EXPECT_GE(x, 16);
}

TEST_F(SharedViews, TappingAWordOfASentenceOpensTheLookupCardOrSaysItIsMissing) {
  SentenceText& sentence = makeEnglishSpanText("I <b>abandon</b> the zzzz.", "abandon");
  ui.root.pack_start(sentence, Gtk::PACK_SHRINK);
  ui.root.show_all();
  ui.settle();
  EXPECT_EQ(sentence.text(), "I abandon the zzzz.");
  EXPECT_FALSE(underlined(sentence.label())) << "words are tappable text, not underlined links";
  tapWord(sentence, ".");  // punctuation is not a word: the lookups below are the only ones
  tapWord(sentence, "zzzz");
  test::iterateUntil([&] { return !toasts->shown.empty(); }, 2s);
  EXPECT_EQ(toasts->texts(ToastType::info), std::vector<std::string>{"查不到单词: zzzz"});
  tapWord(sentence, "abandon");
  // The card opens after the lookup has answered, not within the tap, so the loop must run until
  // it is there.
  test::iterateUntil([&] { return ui.find("e2e_word_search_sheet") != nullptr; }, 2s);
  ui.settle();
  ui.snapshot("word-search-sheet.png");
  EXPECT_TRUE(ui.showsText("[əˈbændən]"));
  EXPECT_TRUE(ui.showsText("放弃；抛弃"));
  ASSERT_TRUE(ui.tap("e2e_sheet_star"));
  auto* star = dynamic_cast<Gtk::Button*>(ui.find("e2e_sheet_star"));
  ASSERT_NE(star, nullptr);
  test::iterateUntil([&] { return std::string(star->get_label()) == "★"; }, 2s);
  EXPECT_EQ(std::string(star->get_label()), "★") << "added to the new-words book";
  // A point 3 px from the corner of the sheet's outer widget lies beside the card, and a tap there
  // closes it.
  ui.tapAt(*ui.find("word_search_bottom_sheet"), 3, 3);
  ui.settle();
  EXPECT_EQ(ui.find("e2e_word_search_sheet"), nullptr);
  // The exact list shows that the full stop asked for nothing and that each tapped word was looked
  // up once.
  EXPECT_EQ(dictionary->searched, (std::vector<std::string>{"zzzz", "abandon"}));
}

TEST_F(SharedViews, TheStudiedWordIgnoresTapsWhenAsked) {
  EnglishTextOptions options;
  options.ignoreTapOnStudiedWord = true;
  // The studied word is given as "abandon" while the sentence has "abandoned": the inflected form
  // counts as the studied word too.
  SentenceText& sentence = makeEnglishSpanText("They abandoned it.", "abandon", options);
  ui.root.pack_start(sentence, Gtk::PACK_SHRINK);
  ui.root.show_all();
  ui.settle();
  // The second tap is the marker: the server delivers the taps in order, so a lookup of the first
  // would stand before it.
  tapWord(sentence, "abandoned");
  tapWord(sentence, "They");
  test::iterateUntil([&] { return !dictionary->searched.empty(); }, 2s);
  EXPECT_EQ(dictionary->searched, std::vector<std::string>{"They"});
}

TEST_F(SharedViews, AMarkedChineseSentenceWrapsAsOneTextInReadingOrder) {
  int toggles = 0;
  ChineseTextOptions options;
  options.fontSize = 16;
  // A count instead of a flag, so that one tap calling back twice would show.
  options.onToggleMask = [&] { ++toggles; };
  const std::string shown = "我们在会议上讨论了很久，最后他决定放弃这个已经准备了整整三个月的计划，大家都很意外。";
  auto& sentence = makeChineseSpanText("我们在会议上讨论了很久，最后他决定<b>放弃</b>这个已经准备了整整三个月的计划，大家都很意外。",
                                       options);
  ui.window.resize(420, 700);
  ui.root.pack_start(sentence, Gtk::PACK_SHRINK);
  ui.root.show_all();
  ui.settle();
  ASSERT_EQ(ui.window.get_allocated_width(), 420);
  ui.snapshot("chinese-wrapped-420.png");
  std::vector<std::string> texts;
  test::DialogTestWindow::texts(sentence, texts);
  EXPECT_EQ(texts, std::vector<std::string>{shown}) << "one text, not one label per part";
  EXPECT_LE(sentence.get_allocated_width(), 420);
  EXPECT_GE(sentence.label().get_layout()->get_line_count(), 2) << "it wraps within 420 px";
  // The highlighted part taps; the plain text around it does not.
  tapWord(sentence, "我们在会议上讨论了很久，最后他决定");
  EXPECT_EQ(toggles, 0);
  tapWord(sentence, "放弃");
  EXPECT_EQ(toggles, 1);
}

TEST_F(SharedViews, AMaskedChineseWordIsAStripedBoxOfItsLength) {
  bool toggled = false;
  ChineseTextOptions options;
  options.fontSize = 16;
  options.maskHighlightWord = true;
  options.onToggleMask = [&] { toggled = true; };
  auto& sentence = makeChineseSpanText("他决定<b>放弃</b>这个计划", options);
  ui.root.pack_start(sentence, Gtk::PACK_SHRINK);
  ui.root.show_all();
  ui.settle();
  ui.snapshot("chinese-masked.png");
  Gtk::Widget* mask = ui.find("masked_sentence_word_zebra");
  ASSERT_NE(mask, nullptr);
  // Two hidden characters at 16 px each plus 10 px make 42 px. The height is 16 * 1.35 = 21.6,
  // rounded to 22.
  EXPECT_EQ(mask->get_allocated_width(), 2 * 16 + 10);
  EXPECT_EQ(mask->get_allocated_height(), static_cast<int>(std::lround(16 * 1.35)));
  // The three bytes are U+FFFC, the object replacement character, which keeps one place in the
  // text for the embedded widget.
  EXPECT_EQ(sentence.text(), "他决定\xEF\xBF\xBC这个计划") << "the box holds the place of the hidden part";
  // The box sits in the text's flow: after "他决定" and before "这个计划", on the same line.
  int mx = 0, my = 0;
  // The box's corner is moved into the sentence's coordinates, the ones pointOn answers in, so
  // that both can be compared.
  mask->translate_coordinates(sentence, 0, 0, mx, my);
  const auto before = sentence.pointOn("他决定");
  const auto after = sentence.pointOn("这个计划");
  ASSERT_TRUE(before && after);
  EXPECT_GT(mx, before->first);
  EXPECT_LT(mx + mask->get_allocated_width(), after->first);
  EXPECT_LT(std::abs(my + mask->get_allocated_height() / 2 - before->second), 4);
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
  // The loop comes to rest: an idle icon keeps no timer that would wake it.
  EXPECT_TRUE(test::settleWithin(3s)) << "something keeps the loop busy";
  EXPECT_EQ(icon->repaintRequests(), still) << "nothing changed, nothing repainted";
  icon->setPlaying(true);
  // More than two further requests show a running animation; the single repaint for the changed
  // state would not be enough.
  test::iterateUntil([&] { return icon->repaintRequests() > still + 2 && icon->lastPaint().animating; }, 3s);
  EXPECT_EQ(icon->lastPaint().color, AppThemeConfig::of(AppThemeStyle::emerald).primary.argb);
  icon->setPlaying(false);
  test::iterateUntil([&] { return !icon->lastPaint().animating; }, 3s);
  // At rest the wave returns to its start and does not freeze in the middle of a pulse.
  EXPECT_EQ(icon->lastPaint().progress, 0);
}

}  // namespace
}  // namespace vokra
