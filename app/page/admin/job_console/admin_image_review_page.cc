/*
 * Lets an administrator start and stop the automatic review of images for one dictionary and shows
 * which images it deleted. The base class JobConsolePage supplies the main button, status box and
 * list, to which the constructor adds the dictionary field, three status lines and a list heading.
 * The base gets the field's content through startInput(), and applyConsole() redraws the rest from
 * the last status. The field is locked while the job runs.
 */
#include "app/page/admin/job_console/admin_image_review_page.h"

#include <gtkmm.h>

#include "app/api/json_map_read.h"
#include "app/state/admin/job_console/job_console_status.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/dialog_kit.h"

namespace vokra {

namespace {

constexpr Color kReviewGreen{0xFF4CAF50};

}  // namespace

AdminImageReviewPage::AdminImageReviewPage(std::shared_ptr<JobConsoleState> consoleState)
    : JobConsolePage(std::move(consoleState), "AI 配图自动审核", "e2e_image_review_page", false,
                     {.idleLabel = "开启后台审核",
                      .idleIcon = "media-playback-start-symbolic",
                      .idleColour = kReviewGreen,
                      .runningLabel = "停止后台审核"}) {
  auto* top = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  auto* field = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  auto& caption = cssLabel("目标词典ID (系统通常为0)", fontSizeCss(12) + " color: #9e9e9e;", "e2e_image_review_dict_label");
  caption.set_xalign(0);
  field->pack_start(caption, Gtk::PACK_SHRINK);
  _dictId = Gtk::make_managed<Gtk::Entry>();
  _dictId->set_name("e2e_image_review_dict_id");
  // The field starts with the value that its caption calls the usual one, so the job can be
  // started without typing.
  _dictId->set_text("0");
  field->pack_start(*_dictId, Gtk::PACK_SHRINK);
  top->pack_start(*field, Gtk::PACK_EXPAND_WIDGET);
  top->pack_end(mainButton(), Gtk::PACK_SHRINK);
  panel().pack_start(*top, Gtk::PACK_SHRINK);

  _statusLine = &cssLabel("", "", "e2e_job_status_line");
  _deleted = &cssLabel("", "", "e2e_image_review_deleted");
  _saved = &cssLabel("", "", "e2e_image_review_saved");
  // This line appears only when the status has something for it. Without the flag, a show_all() on
  // a parent would reveal it while empty; applyConsole() shows and hides it instead.
  _saved->set_no_show_all(true);
  // The order in this list is also the order of the lines on screen. Wrapping lets a long line
  // grow downwards instead of widening the box.
  for (auto* l : {_statusLine, _deleted, _saved}) {
    l->set_xalign(0);
    l->set_line_wrap(true);
    statusTexts().pack_start(*l, Gtk::PACK_SHRINK);
  }
  panel().pack_start(statusBox(), Gtk::PACK_SHRINK);

  _header = &cssLabel("", "", "e2e_image_review_header");
  _header->set_xalign(0);
  listHeader().pack_start(*_header, Gtk::PACK_SHRINK);
  // Must follow the creation of the field and the four labels, because applyConsole() uses them
  // without testing for null.
  begin();
}

// The text goes out as it stands in the field, an empty one included; it isn't turned into a
// number here.
std::string AdminImageReviewPage::startInput() const { return _dictId->get_text(); }

void AdminImageReviewPage::applyConsole() {
  const auto& status = state().lastStatus();
  // The total is read under "totalImages" for this job, whereas the word-root page relies on the
  // default argument.
  const auto progress = job_console::JobProgress::read(status, "totalImages");
  // While the job runs the ID can't be edited, so the field doesn't drift away from the run in
  // progress. It opens again with the first status that no longer says running.
  _dictId->set_sensitive(!progress.running);
  setLabel(*_statusLine, progress.statusLine());
  restyle(*_statusLine, fontSizeCss(15) + " font-weight: bold; color: " + cssColor(textColour()) + ";");
  setLabel(*_deleted, job_console::deletedCountLine(status));
  restyle(*_deleted, fontSizeCss(13) + " color: " + cssColor(greyColour()) + ";");
  // No value means that there is nothing to report, so the line is hidden and takes up no space in
  // the status box.
  if (const auto saved = job_console::savedProgressLine(status)) {
    setLabel(*_saved, *saved);
    restyle(*_saved, fontSizeCss(12) + " color: " + cssColor(greyColour()) + ";");
    _saved->show();
  } else {
    _saved->hide();
  }
  setRing(progress.ring());
  setLabel(*_header, job_console::deletedListHeader(status));
  restyle(*_header, fontSizeCss(14) + " font-weight: bold; color: " + cssColor(textColour()) + ";");

  const auto images = job_console::deletedImages(status);
  // The raw list as text serves as the key, so a change in any deleted image changes it too.
  // Without a status it is "[]", the text of an empty JSON list.
  const std::string key = status ? JsonMapRead::list(*status, "deletedImages").dump() : "[]";
  // The builder reads the local images by reference and so must run before setList() returns.
  setList(key, static_cast<int>(images.size()),
          [&](Gtk::Box& into) {
            const auto p = palette();
            for (size_t i = 0; i < images.size(); ++i) {
              auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
              card->set_name("e2e_image_review_entry_" + std::to_string(i));
              auto* square = Gtk::make_managed<Gtk::EventBox>();
              // The fixed square with a bin stands in the place of the deleted picture and keeps
              // the texts of all cards starting at the same distance from the edge.
              square->set_size_request(100, 100);
              auto& bin = tintedIcon("user-trash-symbolic", 32, greyColour());
              square->add(bin);
              setWidgetCss(*square, "background-color: " + cssColor(p.subtleBg) + "; border-radius: 8px;");
              card->pack_start(*square, Gtk::PACK_SHRINK);
              auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
              texts->set_valign(Gtk::ALIGN_CENTER);
              auto& spell = cssLabel(images[i].spell,
                                     fontSizeCss(18) + " font-weight: bold; color: " +
                                         cssColor(textColour()) + ";",
                                     "e2e_image_review_spell");
              // The markup replaces the plain text given to cssLabel() but leaves its style.
              // Escaping comes first because the spelling is data: a word such as "R&D" would
              // otherwise be invalid markup, and escaped it becomes "R&amp;D" and shows correctly.
              spell.set_markup("<s>" + Glib::Markup::escape_text(images[i].spell) + "</s>");  // struck through
              spell.set_xalign(0);
              texts->pack_start(spell, Gtk::PACK_SHRINK);
              auto& gone = cssLabel("已删除", fontSizeCss(12) + " font-weight: bold; color: #9e9e9e;");
              gone.set_xalign(0);
              texts->pack_start(gone, Gtk::PACK_SHRINK);
              texts->pack_start(job_console_ui::wrapping(images[i].reason,
                                                         fontSizeCss(13) + " color: " + cssColor(greyColour()) + ";",
                                                         "e2e_image_review_reason"),
                                Gtk::PACK_SHRINK);
              card->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
              setWidgetCss(*card, "background-color: " + cssColor(AppTheme::surface(p)) + "; border: 1px solid " +
                                      cssColor(p.cardBorder) + "; border-radius: 10px; padding: 8px;");
              into.pack_start(*card, Gtk::PACK_SHRINK);
            }
          },
          "暂无数据");
}

}  // namespace vokra
