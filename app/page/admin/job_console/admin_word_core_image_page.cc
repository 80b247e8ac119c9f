/*
 * Builds the console of the core-image job and refreshes it from the job's status. Widgets that
 * last as long as the page (lamp, labels, bar, test row) are made once in the constructor and
 * changed in place by applyConsole(). The counter cards and the result cards are thrown away and
 * rebuilt instead, each group behind a key that tells whether its content changed. The single-word
 * test runs beside the batch job: its button hands the typed word to the state, and the state's
 * testing() flag drives the spinner.
 */
#include "app/page/admin/job_console/admin_word_core_image_page.h"

#include <gtkmm.h>

#include "app/api/json_map_read.h"
#include "app/state/admin/job_console/job_console_status.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/dialog_kit.h"

namespace vokra {

namespace {

constexpr Color kCoreTeal{0xFF00BFA5};
constexpr Color kCoreGreen{0xFF4CAF50};
constexpr Color kCoreOrange{0xFFFF9800};
constexpr Color kCoreGrey{0xFF9E9E9E};

// Makes one result card: a round badge, the word with its tag and detail text, and on the right
// the outcome of the picture. The card is a managed widget without a parent, so the caller has to
// pack it.
Gtk::Widget& coreImageLogCard(const job_console::CoreImageLogEntry& e, int index, const AppThemeConfig& p,
                              Color text, Color grey) {
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  card->set_name("e2e_core_image_entry_" + std::to_string(index));
  auto* badge = Gtk::make_managed<Gtk::EventBox>();
  badge->set_size_request(36, 36);
  badge->set_valign(Gtk::ALIGN_CENTER);
  // The icon is white on the solid teal badge, but grey on the faint grey one, where white would
  // hardly show.
  badge->add(tintedIcon(e.applicable ? "starred-symbolic" : "list-remove-symbolic", 18,
                        e.applicable ? Color(0xFFFFFFFF) : kCoreGrey));
  setWidgetCss(*badge, "border-radius: 999px; background-color: " +
                           cssColor(e.applicable ? kCoreTeal : kCoreGrey.withOpacity(0.2)) + ";");
  card->pack_start(*badge, Gtk::PACK_SHRINK);

  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  auto* head = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  head->pack_start(cssLabel(e.word, fontSizeCss(15) + " font-weight: bold; color: " + cssColor(text) + ";",
                            "e2e_core_image_word"),
                   Gtk::PACK_SHRINK);
  head->pack_start(job_console_ui::tag(e.tag(), e.applicable ? kCoreTeal : kCoreGrey, false, "e2e_core_image_tag"),
                   Gtk::PACK_SHRINK);
  texts->pack_start(*head, Gtk::PACK_SHRINK);
  texts->pack_start(job_console_ui::wrapping(e.detail(), fontSizeCss(12) + " color: " + cssColor(grey) + ";",
                                             "e2e_core_image_detail"),
                    Gtk::PACK_SHRINK);
  card->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);

  // An entry without an image tag gets no right-hand column at all, so the picture icon is left
  // out too, even if hasImageUrl is set.
  if (const auto imageTag = e.imageTag()) {
    auto* end = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
    end->set_valign(Gtk::ALIGN_CENTER);
    end->pack_start(job_console_ui::tag(*imageTag, e.imageMade ? kCoreGreen : kCoreOrange, false,
                                        "e2e_core_image_image_tag"),
                    Gtk::PACK_SHRINK);
    if (e.hasImageUrl) {
      auto& icon = tintedIcon("image-x-generic-symbolic", 16, grey);
      icon.set_name("e2e_core_image_picture");
      end->pack_start(icon, Gtk::PACK_SHRINK);
    }
    card->pack_end(*end, Gtk::PACK_SHRINK);
  }
  setWidgetCss(*card, "background-color: " + cssColor(AppTheme::surface(p)) + "; border: 1px solid " +
                          cssColor(p.cardBorder) + "; border-radius: 10px; padding: 10px 12px;");
  return *card;
}

}  // namespace

AdminWordCoreImagePage::AdminWordCoreImagePage(std::shared_ptr<JobConsoleState> consoleState)
    : JobConsolePage(std::move(consoleState), "一词多义核心意象批处理", "e2e_core_image_page", false,
                     {.idleLabel = "开始全量提取", .idleIcon = "media-playback-start-symbolic", .idleColour = kCoreGreen}) {
  // The lamp, the job's state in words, and the main button.
  auto* top = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  _lamp = Gtk::make_managed<Gtk::EventBox>();
  _lamp->set_name("e2e_core_image_lamp");
  _lamp->set_size_request(14, 14);
  _lamp->set_valign(Gtk::ALIGN_CENTER);
  top->pack_start(*_lamp, Gtk::PACK_SHRINK);
  auto* words = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  _lampText = &cssLabel("", "", "e2e_core_image_lamp_text");
  _lampText->set_xalign(0);
  _statusMsg = &cssLabel("", "", "e2e_job_status_line");
  _statusMsg->set_xalign(0);
  // A long message is cut with an ellipsis; the natural width of one character keeps it from
  // pushing the main button aside or widening the page.
  _statusMsg->set_ellipsize(Pango::ELLIPSIZE_END);
  _statusMsg->set_max_width_chars(1);
  words->pack_start(*_lampText, Gtk::PACK_SHRINK);
  words->pack_start(*_statusMsg, Gtk::PACK_SHRINK);
  top->pack_start(*words, Gtk::PACK_EXPAND_WIDGET);
  top->pack_end(mainButton(), Gtk::PACK_SHRINK);
  panel().pack_start(*top, Gtk::PACK_SHRINK);

  // Progress.
  auto* progressRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  _percent = &cssLabel("", "", "e2e_core_image_percent");
  _current = &cssLabel("", "", "e2e_core_image_current");
  // begin() calls show_all() after the first draw, which would bring back a label that
  // applyConsole() has just hidden. This flag leaves its visibility to applyConsole() alone; the
  // test spinner below has it for the same reason.
  _current->set_no_show_all(true);
  progressRow->pack_start(*_percent, Gtk::PACK_SHRINK);
  progressRow->pack_end(*_current, Gtk::PACK_SHRINK);
  panel().pack_start(*progressRow, Gtk::PACK_SHRINK);
  _bar = Gtk::make_managed<Gtk::ProgressBar>();
  _bar->set_name("e2e_core_image_bar");
  panel().pack_start(*_bar, Gtk::PACK_SHRINK);

  _counters = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  _counters->set_name("e2e_core_image_counters");
  // Equal widths keep the cards in even columns whatever the number of digits in their values.
  _counters->set_homogeneous(true);
  panel().pack_start(*_counters, Gtk::PACK_SHRINK);

  // The test of one word.
  auto* testRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  _word = Gtk::make_managed<Gtk::Entry>();
  _word->set_name("e2e_core_image_word_input");
  // The sample word is set here and not in applyConsole(), so a redraw never overwrites what the
  // user has typed.
  _word->set_text("spring");
  _word->set_placeholder_text("输入单词测试核心意象 (如 spring, bank)");
  testRow->pack_start(*_word, Gtk::PACK_EXPAND_WIDGET);
  _test = Gtk::make_managed<Gtk::Button>();
  _test->set_name("e2e_core_image_test");
  auto* testContent = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  _testLabel = &cssLabel("单词测试", fontSizeCss(14) + " font-weight: bold;", "e2e_core_image_test_label");
  _testSpinner = Gtk::make_managed<Gtk::Spinner>();
  _testSpinner->set_name("e2e_core_image_test_spinner");
  _testSpinner->set_size_request(16, 16);
  _testSpinner->set_no_show_all(true);
  testContent->pack_start(*_testLabel, Gtk::PACK_SHRINK);
  testContent->pack_start(*_testSpinner, Gtk::PACK_SHRINK);
  _test->add(*testContent);
  // The entry is read at the moment of the click. run() keeps the state alive until the test ends,
  // even if the page is closed before that.
  _test->signal_clicked().connect([this] { run(state().testSingleWord(_word->get_text())); });
  testRow->pack_end(*_test, Gtk::PACK_SHRINK);
  panel().pack_start(*testRow, Gtk::PACK_SHRINK);
  // Has to follow the building of all the widgets above, since the first applyConsole() runs
  // inside this call and uses them without null checks.
  begin();
}

// Passed to setList() as the builder of the empty list. It makes a new box at each call because
// setList() clears the old one away, and this also lets the box pick up the grey of the current
// theme.
Gtk::Widget& AdminWordCoreImagePage::emptyView() {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  box->set_name("e2e_job_empty");
  box->pack_start(tintedIcon("network-workgroup-symbolic", 48, greyColour()), Gtk::PACK_SHRINK);
  for (const char* line : {"暂无处理记录", "点击上方「开始全量提取」启动后台自动化任务"}) {
    auto& l = cssLabel(line, fontSizeCss(13) + " color: " + cssColor(greyColour()) + ";");
    l.set_justify(Gtk::JUSTIFY_CENTER);
    box->pack_start(l, Gtk::PACK_SHRINK);
  }
  return *box;
}

// Rebuilds the counter cards when `key` differs from the last one drawn. _countersDrawn starts
// empty while the caller's key begins with "0" or "1", so the first call does draw. New GTK
// widgets start hidden, hence the show_all() after `fill`.
void AdminWordCoreImagePage::applyCounters(const std::string& key, const std::function<void()>& fill) {
  if (key == _countersDrawn) return;
  _countersDrawn = key;
  clearChildren(*_counters);
  fill();
  _counters->show_all();
}

void AdminWordCoreImagePage::applyConsole() {
  const auto& status = state().lastStatus();
  const auto p = job_console::CoreImageProgress::read(status);

  // Both forms carry the full style, since restyle() replaces the lamp's CSS as a whole: going
  // idle drops the glow because the new text doesn't mention it.
  restyle(*_lamp, p.running ? "border-radius: 999px; background-color: " + cssColor(kCoreTeal) +
                                  "; box-shadow: 0 0 8px 2px " + cssColor(kCoreTeal.withOpacity(0.6)) + ";"
                            : "border-radius: 999px; background-color: " + cssColor(kCoreGrey) + ";");
  setLabel(*_lampText, p.lampText());
  restyle(*_lampText, fontSizeCss(15) + " font-weight: bold; color: " + cssColor(p.running ? kCoreTeal : greyColour()) + ";");
  setLabel(*_statusMsg, p.statusMsg);
  restyle(*_statusMsg, fontSizeCss(12) + " color: " + cssColor(greyColour()) + ";");

  setLabel(*_percent, p.percentText());
  restyle(*_percent, fontSizeCss(13) + " font-weight: bold; color: " + cssColor(textColour()) + ";");
  // With no current item the label is hidden and keeps its old text, which is replaced before it
  // is shown again.
  if (const auto current = p.currentText()) {
    setLabel(*_current, *current);
    restyle(*_current, fontSizeCss(13) + " color: " + cssColor(kCoreGreen) + ";");
    _current->show();
  } else {
    _current->hide();
  }
  _bar->set_fraction(p.fraction());
  restyle(*_bar, "min-height: 6px; border-radius: 3px;");  // the bar, its trough and its fill

  const auto counters = p.counters();
  // The key joins the dark flag with the label and value of each counter: in dark mode, one
  // counter "X" at 3 gives "1|X=3". The flag is there because the label grey differs between light
  // and dark, so switching modes redraws the cards even when the numbers stand still.
  std::string key = std::to_string(dark());
  for (const auto& c : counters) key += "|" + c.label + "=" + std::to_string(c.value);
  applyCounters(key, [&] {
    const auto palette = this->palette();
    for (size_t i = 0; i < counters.size(); ++i) {
      const auto& c = counters[i];
      auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
      card->set_name("e2e_core_image_counter_" + std::to_string(i));
      card->pack_start(cssLabel(std::to_string(c.value),
                                fontSizeCss(20) + " font-weight: bold; color: " + cssColor(Color(c.colour)) + ";",
                                "e2e_core_image_counter_value"),
                       Gtk::PACK_SHRINK);
      card->pack_start(cssLabel(c.label, fontSizeCss(12) + " color: " + cssColor(greyColour()) + ";",
                                "e2e_core_image_counter_label"),
                       Gtk::PACK_SHRINK);
      setWidgetCss(*card, "background-color: " + cssColor(Color(c.colour).withOpacity(0.08)) +
                              "; border-radius: 8px; padding: 8px;");
      _counters->pack_start(*card, Gtk::PACK_EXPAND_WIDGET);
    }
  });

  // Only the test button waits for a test; the input stays editable.
  const bool testing = state().testing();
  _test->set_sensitive(!testing);
  // Label and spinner share the button and swap places, so one of them is shown at a time. The
  // spinner is also stopped when hidden, so that it doesn't go on animating unseen.
  if (testing) {
    _testLabel->hide();
    _testSpinner->show();
    _testSpinner->start();
  } else {
    _testSpinner->stop();
    _testSpinner->hide();
    _testLabel->show();
  }

  const auto logs = job_console::coreImageLogs(status);
  // Keyed on the raw JSON rather than on the parsed entries, so polls that bring the same log
  // leave the cards alone.
  const std::string listKey = status ? JsonMapRead::list(*status, "recentLogs").dump() : "[]";
  // The lambda may capture locals by reference because setList() calls it before returning and
  // doesn't store it. The empty text stays unused here, as emptyView() takes precedence.
  setList(listKey, static_cast<int>(logs.size()),
          [&](Gtk::Box& into) {
            const auto palette = this->palette();
            for (size_t i = 0; i < logs.size(); ++i)
              into.pack_start(coreImageLogCard(logs[i], static_cast<int>(i), palette, textColour(), greyColour()),
                              Gtk::PACK_SHRINK);
          },
          {}, [this]() -> Gtk::Widget& { return emptyView(); });
}

}  // namespace vokra
