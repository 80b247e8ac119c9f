#pragma once
// The meanings in the word detail header: a table of parts of speech and their meaning runs (or the
// cleaned meaning text when the word has no items), then the English definition lines.

#include <gtkmm.h>

#include <string>

#include "app/api/vo/word_vo.h"
#include "app/theme/app_theme.h"

namespace vokra {

// What the section shows, in one text: equal keys, equal sections.
std::string meaningSectionKey(const WordVo& word);
// The section, or nullptr when the word has neither meanings nor definitions.
Gtk::Widget* buildMeaningSection(const WordVo& word, const AppThemeConfig& palette);

}  // namespace vokra
