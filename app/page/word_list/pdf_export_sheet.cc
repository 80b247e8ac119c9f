/*
 * Builds the content of the PDF export sheet and opens it over the given host. The controls write
 * to one shared PdfExportChoices, whose default values also decide what is selected at first. The
 * close button, "取消" and "开始导出" all close through one weak handle, which is filled only after the
 * sheet has been opened; the start button then passes a copy of the choices to the caller.
 */
#include "app/page/word_list/pdf_export_sheet.h"

#include <gtkmm.h>

#include "app/theme/dark_mode.h"
#include "app/widget/admin/bottom_sheet.h"
#include "app/widget/dialog_kit.h"

namespace vokra {

namespace {

// Gives the last part of a radio button's widget name. The switch has no default, so a compiler
// can warn about a mode added later; the return after it covers values outside the enum.
const char* modeKey(PdfExportMode mode) {
  switch (mode) {
    case PdfExportMode::classic: return "classic";
    case PdfExportMode::spellDictation: return "spellDictation";
    case PdfExportMode::meaningDictation: return "meaningDictation";
  }
  return "classic";
}

// The sheet's surface follows the dark styles (twilight, midnight), as the sheet's panel does.
struct SheetColours {
  Color text, secondary, muted, accent, subtle;
};
// In dark mode only the accent comes from the palette, and the other colours are fixed light tones
// over a dark one; in light mode all five are the palette's. They are read once, when the sheet is
// built.
SheetColours sheetColours() {
  const auto palette = currentPalette();
  if (DarkMode::instance().isDarkMode())
    return {Color(0xFFF1F5F9), Color(0xFFCBD5E1), Color(0xFF94A3B8), palette.primary, Color(0xFF2A3344)};
  return {palette.textPrimary, palette.textSecondary, palette.textMuted, palette.primary, palette.subtleBg};
}

// A radio or check button whose label takes the sheet's colours.
template <class Button>
void labelButton(Button& button, const std::string& text, const SheetColours& c, const std::string& name) {
  button.set_name(name);
  // The text goes in as a child label of its own, so that the sheet's colour and size apply to it
  // directly.
  button.add(cssLabel(text, "color: " + cssOf(c.text) + "; font-size: 14px;"));
}

Gtk::Label& sectionTitle(const std::string& text, const SheetColours& c) {
  auto& label = cssLabel(text, "color: " + cssOf(c.secondary) + "; font-size: 13px; font-weight: bold;");
  label.set_halign(Gtk::ALIGN_START);
  return label;
}

Gtk::Separator& divider() {
  auto* line = Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_HORIZONTAL);
  line->set_margin_top(4);
  line->set_margin_bottom(4);
  return *line;
}

}  // namespace

std::shared_ptr<BottomSheet> PdfExportSheet::show(std::function<void(PdfExportChoices)> onStart, Gtk::Overlay* host) {
  const SheetColours c = sheetColours();
  // Shared by the handlers below, which run after show() has returned and keep it alive.
  auto choices = std::make_shared<PdfExportChoices>();
  // The buttons are wired before the sheet exists, so they share this slot, which is filled at the
  // end. It holds a weak pointer because the handlers live inside the sheet's content, where a
  // strong one would make the sheet keep itself alive.
  auto sheetHandle = std::make_shared<std::weak_ptr<BottomSheet>>();
  const auto closeSheet = [sheetHandle] {
    // Does nothing when the sheet is already gone or was never opened.
    if (auto s = sheetHandle->lock()) s->close();
  };

  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  box->set_name("e2e_pdf_export_content");
  box->set_margin_start(20);
  box->set_margin_end(20);
  box->set_margin_bottom(20);

  auto* head = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  head->pack_start(cssLabel("导出词表为 PDF", "color: " + cssOf(c.text) + "; font-size: 18px; font-weight: bold;"),
                   Gtk::PACK_SHRINK);
  auto* close = Gtk::make_managed<Gtk::Button>();
  close->set_name("e2e_pdf_export_close");
  close->set_relief(Gtk::RELIEF_NONE);
  close->set_tooltip_text("关闭");
  close->add(tintedIcon("window-close-symbolic", 18, c.muted));
  close->signal_clicked().connect(closeSheet);
  head->pack_end(*close, Gtk::PACK_SHRINK);
  box->pack_start(*head, Gtk::PACK_SHRINK);
  auto& note = styledLabel("支持中英对照、拼写和释义的自测默写排版，适合纸质打印与 iPad 复习。",
                           "color: " + cssOf(c.muted) + "; font-size: 13px;");
  box->pack_start(note, Gtk::PACK_SHRINK);

  box->pack_start(divider(), Gtk::PACK_SHRINK);
  box->pack_start(sectionTitle("导出模式", c), Gtk::PACK_SHRINK);
  // Radio buttons made from the same group exclude one another; the layout buttons further down
  // have a group of their own.
  Gtk::RadioButton::Group modes;
  for (const auto& option : pdfExportModeOptions()) {
    auto* radio = Gtk::make_managed<Gtk::RadioButton>(modes);
    labelButton(*radio, option.text, c, std::string("e2e_pdf_mode_") + modeKey(option.mode));
    // Set before the handler is connected, so choosing the initial button does not write to the
    // choices.
    radio->set_active(option.mode == choices->mode);
    // A change fires this signal on two buttons, the one switched off and the one switched on. The
    // check lets only the second write: going from classic to spellDictation stores
    // spellDictation, whichever signal comes first.
    radio->signal_toggled().connect([radio, choices, mode = option.mode] {
      if (radio->get_active()) choices->mode = mode;
    });
    box->pack_start(*radio, Gtk::PACK_SHRINK);
  }

  box->pack_start(divider(), Gtk::PACK_SHRINK);
  box->pack_start(sectionTitle("页面版式", c), Gtk::PACK_SHRINK);
  auto* layouts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 24);
  Gtk::RadioButton::Group layoutGroup;
  for (const auto& [two, text, name] : {std::tuple{true, "双列排版 (省纸)", "e2e_pdf_layout_two"},
                                        std::tuple{false, "单列排版 (字大)", "e2e_pdf_layout_one"}}) {
    auto* radio = Gtk::make_managed<Gtk::RadioButton>(layoutGroup);
    labelButton(*radio, text, c, name);
    radio->set_active(two == choices->twoColumns);
    // `two` is copied into the handler, as the loop's binding is gone by the time it runs.
    radio->signal_toggled().connect([radio, choices, two = two] {
      if (radio->get_active()) choices->twoColumns = two;
    });
    layouts->pack_start(*radio, Gtk::PACK_SHRINK);
  }
  box->pack_start(*layouts, Gtk::PACK_SHRINK);

  box->pack_start(divider(), Gtk::PACK_SHRINK);
  auto* phonetics = Gtk::make_managed<Gtk::CheckButton>();
  labelButton(*phonetics, "包含单词音标", c, "e2e_pdf_phonetics");
  phonetics->set_active(choices->includePhonetics);
  // A check button stands alone, so both its states are written, without the test the radio
  // buttons need.
  phonetics->signal_toggled().connect([phonetics, choices] { choices->includePhonetics = phonetics->get_active(); });
  box->pack_start(*phonetics, Gtk::PACK_SHRINK);

  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  buttons->set_homogeneous(true);
  buttons->set_margin_top(6);
  auto* cancel = Gtk::make_managed<Gtk::Button>("取消");
  cancel->set_name("e2e_pdf_export_cancel");
  setWidgetCss(*cancel, "background-image: none; background-color: " + cssOf(c.subtle) + "; color: " + cssOf(c.text) +
                            "; border: none; border-radius: 10px; padding: 10px;");
  cancel->signal_clicked().connect(closeSheet);
  auto* start = Gtk::make_managed<Gtk::Button>("开始导出");
  start->set_name("e2e_pdf_export_start");
  setWidgetCss(*start, "background-image: none; background-color: " + cssOf(c.accent) +
                           "; color: #FFFFFF; border: none; border-radius: 10px; padding: 10px; font-weight: bold;");
  // The choices are copied first, then the sheet is closed, and only then does onStart run, so the
  // export begins with the sheet already told to close. An empty onStart just closes it.
  start->signal_clicked().connect([closeSheet, choices, onStart] {
    const PdfExportChoices chosen = *choices;
    closeSheet();
    if (onStart) onStart(chosen);
  });
  buttons->pack_start(*cancel, true, true);
  buttons->pack_start(*start, true, true);
  box->pack_start(*buttons, Gtk::PACK_SHRINK);

  // When there is nowhere to show the sheet this is null; the handle then stays empty and the
  // caller gets the null.
  auto sheet = BottomSheet::open(*box, {.name = "e2e_pdf_export_sheet", .maxHeightFraction = 0.9, .maxWidth = 560}, host);
  *sheetHandle = sheet;
  return sheet;
}

}  // namespace vokra
