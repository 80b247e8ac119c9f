#pragma once
// How a list is opened: "/word_list" pushed with its argument; the opening completes when that page
// leaves the stack, so that a caller can reload what the list may have changed.

#include "app/services/word_list_providers/word_list_page_args.h"
#include "engine/async/task.h"

namespace vokra {

class AppRouter;

Task<void> pushWordList(WordListPageArgs args, AppRouter* router = nullptr);  // null: the app's router

}  // namespace vokra
