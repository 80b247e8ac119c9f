#include "app/widget/sentence_text_view.h"

#include <gtkmm.h>

#include "app/util/completion.h"
#include "app/services/paint/zebra_stripes.h"
#include "app/services/toast_util.h"
#include "app/services/word_lookup/word_lookup.h"
#include "app/services/word_lookup/word_search_sheet_state.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/util/sentence_text.h"
#include "app/util/spell_variants.h"
#include "app/util/text.h"
#include "app/widget/painters.h"

namespace vokra {

namespace {

std::string hexOf(Color c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.red(), c.green(), c.blue());
  return buf;
}

// A tap on a word of a sentence: the lookup, then the card or a toast.
Task<void> lookUpToken(std::string token, engine::Lifetime::Token view) {
  const bool watch = view.alive();
  SearchWordResult result = co_await WordLookup::search(purifySpell(token));
  if (watch && !view) co_return;
  if (!result.word) {
    ToastUtil::info("查不到单词: " + token);
    co_return;
  }
  co_await showWordSearchBottomSheet(result);
}

// The lifetime of a widget, ended when it is destroyed.
engine::Lifetime& lifetimeOf(Gtk::Widget& w) {
  auto* life = new engine::Lifetime();
  w.add_destroy_notify_callback(life, [](void* p) -> void* {
    delete static_cast<engine::Lifetime*>(p);
    return nullptr;
  });
  return *life;
}

}  // namespace

Gtk::Label& makeEnglishSpanText(const std::string& sentence, const std::string& spell, EnglishTextOptions options) {
  const AppThemeConfig palette = AppThemeConfig::of(DarkMode::instance().themeStyle());
  const auto spans = sentence::englishSpans(sentence, spell);
  std::string markup;
  for (size_t i = 0; i < spans.size(); ++i) {
    const auto& s = spans[i];
    std::string piece = Glib::Markup::escape_text(s.text);
    if (s.highlighted) piece = "<span weight=\"700\" foreground=\"" + hexOf(palette.primary) + "\">" + piece + "</span>";
    if (!s.punctuation) piece = "<a href=\"" + std::to_string(i) + "\">" + piece + "</a>";
    markup += piece;
    if (s.blankAfter) markup += " ";
  }
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_name("e2e_english_sentence");
  label->set_markup(markup);
  label->set_line_wrap(true);
  label->set_justify(options.align);
  label->set_xalign(options.align == Gtk::JUSTIFY_CENTER ? 0.5f : options.align == Gtk::JUSTIFY_RIGHT ? 1.0f : 0.0f);
  const Color color = options.color.value_or(palette.textPrimary);
  // Links take the text's own colour; only the highlight stands out.
  setWidgetCss(*label, "font-size: " + std::to_string(options.fontSize) + "px; font-weight: " +
                           std::to_string(options.fontWeight) + "; color: " + cssColor(color) + ";");
  auto linkCss = Gtk::CssProvider::create();
  linkCss->load_from_data("label link { color: " + cssColor(color) + "; text-decoration-line: none; }");
  label->get_style_context()->add_provider(linkCss, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
  engine::Lifetime& life = lifetimeOf(*label);
  label->signal_activate_link().connect(
      [spans, spell, ignore = options.ignoreTapOnStudiedWord, &life](const Glib::ustring& uri) {
        const size_t i = std::stoul(uri.raw());
        if (i >= spans.size()) return true;
        const std::string& token = spans[i].text;
        if (ignore && sentence::isFormOf(token, spell)) return true;  // tapping it would reveal the word
        engine::detach(lookUpToken(token, life.token()));
        return true;
      },
      false);
  return *label;
}

Gtk::Box& makeChineseSpanText(const std::string& text, ChineseTextOptions options) {
  const AppThemeConfig palette = AppThemeConfig::of(DarkMode::instance().themeStyle());
  const bool dark = palette.isDark;
  const Color base = options.color.value_or(Color(dark ? 0xFFE0E0E0 : 0xFF616161));  // grey 300 / 700
  const double size = options.fontSize.value_or(13.5);
  auto* flow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  flow->set_name("e2e_chinese_sentence");
  for (const auto& seg : sentence::chineseSegments(text, options.fallbackHighlightWord)) {
    if (seg.highlighted && options.maskHighlightWord) {
      const auto box = sentence::maskBoxSize(seg.text, options.fontSize);
      auto* tap = Gtk::make_managed<Gtk::EventBox>();
      tap->set_valign(Gtk::ALIGN_CENTER);
      tap->set_margin_start(3);
      tap->set_margin_end(3);
      tap->add(*Gtk::make_managed<ZebraMask>(box.width, box.height, zebra::colorsFor(dark)));
      tap->signal_button_release_event().connect([cb = options.onToggleMask](GdkEventButton*) {
        if (cb) cb();
        return true;
      });
      flow->pack_start(*tap, Gtk::PACK_SHRINK);
      continue;
    }
    auto* label = Gtk::make_managed<Gtk::Label>(seg.text);
    label->set_line_wrap(true);
    setWidgetCss(*label, "font-family: NotoSansSC, sans-serif; font-size: " + std::to_string(size) + "px; color: " +
                             cssColor(seg.highlighted ? palette.primary : base) + ";" +
                             (seg.highlighted ? " font-weight: 700;" : ""));
    if (seg.highlighted && options.onToggleMask) {
      auto* tap = Gtk::make_managed<Gtk::EventBox>();
      tap->add(*label);
      tap->signal_button_release_event().connect([cb = options.onToggleMask](GdkEventButton*) {
        cb();
        return true;
      });
      flow->pack_start(*tap, Gtk::PACK_SHRINK);
    } else {
      flow->pack_start(*label, Gtk::PACK_SHRINK);
    }
  }
  return *flow;
}

Task<void> showWordSearchBottomSheetBySpell(std::string spell, engine::Lifetime::Token view) {
  const std::string text = purifySpell(text::trim(spell));
  if (text.empty()) co_return;
  const bool watch = view.alive();
  SearchWordResult result = co_await WordLookup::search(text);
  if (watch && !view) co_return;
  if (!result.word) {
    ToastUtil::info("未在词库中找到: " + spell);
    co_return;
  }
  co_await showWordSearchBottomSheet(result);
}

Task<void> showWordSearchBottomSheet(SearchWordResult& result, Gtk::Overlay* host) {
  if (!result.word || !host) co_return;
  const AppThemeConfig palette = AppThemeConfig::of(DarkMode::instance().themeStyle());
  auto state = WordSearchSheetState::create(*result.word, result.isInRawWordDict.value_or(false),
                                            [&result](bool inBook) { result.isInRawWordDict = inBook; });
  auto* panel = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  panel->set_name("e2e_word_search_sheet");
  panel->set_size_request(-1, 120);
  setWidgetCss(*panel, "padding: 12px 20px 20px 20px; border-radius: 20px 20px 0 0; background-color: " +
                           cssColor(palette.isDark ? Color(0xF418202F) : Color(0xF7FFFFFF)) + ";");
  auto* handle = Gtk::make_managed<Gtk::Box>();
  handle->set_size_request(36, 4);
  handle->set_halign(Gtk::ALIGN_CENTER);
  setWidgetCss(*handle, "border-radius: 2px; background-color: " + cssColor(palette.textMuted.withOpacity(0.35)) + ";");
  panel->pack_start(*handle, Gtk::PACK_SHRINK);

  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto* spell = Gtk::make_managed<Gtk::Button>(result.word->spell + " ↗");
  spell->set_name("e2e_sheet_spell");
  spell->set_relief(Gtk::RELIEF_NONE);
  setWidgetCss(*spell, "font-size: 22px; font-weight: 700; color: #0d9488; padding: 0;");
  header->pack_start(*spell, Gtk::PACK_SHRINK);
  auto* star = Gtk::make_managed<Gtk::Button>();
  star->set_name("e2e_sheet_star");
  star->set_relief(Gtk::RELIEF_NONE);
  header->pack_start(*star, Gtk::PACK_SHRINK);
  auto* sound = Gtk::make_managed<Gtk::EventBox>();
  auto* soundRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  const std::string phonetic = state->phonetic();
  if (!phonetic.empty()) {
    auto* ph = Gtk::make_managed<Gtk::Label>("[" + phonetic + "]");
    setWidgetCss(*ph, "color: " + cssColor(palette.textSecondary) + ";");
    soundRow->pack_start(*ph, Gtk::PACK_SHRINK);
  }
  auto* wave = Gtk::make_managed<ModernSoundWaveIcon>(17, false);
  soundRow->pack_start(*wave, Gtk::PACK_SHRINK);
  sound->add(*soundRow);
  header->pack_end(*sound, Gtk::PACK_SHRINK);
  panel->pack_start(*header, Gtk::PACK_SHRINK);
  panel->pack_start(*Gtk::make_managed<Gtk::Separator>(), Gtk::PACK_SHRINK);
  const auto rows = state->meaningRows();
  if (!rows.empty()) {
    auto* grid = Gtk::make_managed<Gtk::Grid>();
    grid->set_column_spacing(12);
    grid->set_row_spacing(6);
    int r = 0;
    for (const auto& [pos, meaning] : rows) {
      auto* p = Gtk::make_managed<Gtk::Label>(pos);
      p->set_xalign(0);
      p->set_valign(Gtk::ALIGN_BASELINE);
      setWidgetCss(*p, "color: " + cssColor(palette.textMuted) + ";");
      auto* m = Gtk::make_managed<Gtk::Label>(meaning);
      m->set_xalign(0);
      m->set_valign(Gtk::ALIGN_BASELINE);
      m->set_line_wrap(true);
      m->set_lines(2);
      m->set_ellipsize(Pango::ELLIPSIZE_END);
      setWidgetCss(*m, "color: " + cssColor(palette.textPrimary) + ";");
      grid->attach(*p, 0, r);
      grid->attach(*m, 1, r);
      ++r;
    }
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller->set_propagate_natural_height(true);
    scroller->set_max_content_height(320 - 120);
    scroller->add(*grid);
    panel->pack_start(*scroller, Gtk::PACK_SHRINK);
  }
  auto restyle = [star, wave, state] {
    star->set_label(state->isInRawWord() ? "★" : "☆");
    setWidgetCss(*star, std::string("font-size: 20px; color: ") + (state->isInRawWord() ? "#f59e0b" : "#94a3b8") + ";");
    wave->setPlaying(state->isPlaying());
  };
  restyle();
  auto sub = std::make_shared<engine::Subscription>(state->listen(restyle));
  star->signal_clicked().connect([state] { engine::detach(state->toggleRawWord()); });
  sound->signal_button_release_event().connect([state](GdkEventButton*) {
    engine::detach(state->playAudio());
    return true;
  });
  panel->show_all();

  GeneralDialogOptions options;
  options.barrierLabel = "word_search_bottom_sheet";
  options.barrierOpacity = 0;
  options.transition = std::chrono::milliseconds(200);
  options.entry = GeneralDialogOptions::Entry::slideUp;
  auto dialog = GeneralDialog::open(*panel, options, host);
  if (!dialog) co_return;
  std::weak_ptr<GeneralDialog> weak = dialog;
  spell->signal_clicked().connect([weak] {
    if (auto d = weak.lock()) d->close();
    // The word detail screen opens here once its route exists.
  });
  Completion<bool> closed;
  dialog->onClosed([closed, state, sub]() mutable {
    state->close();
    sub->reset();
    closed.complete(true);
  });
  // The card plays the word once after its first frame.
  Glib::signal_idle().connect_once([state] { engine::detach(state->playAudio()); });
  co_await closed.wait();
}

}  // namespace vokra
