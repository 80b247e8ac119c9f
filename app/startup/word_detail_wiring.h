#pragma once
// The word detail screen and its sentence votes, made over the process's objects.

#include <functional>
#include <memory>

#include "app/state/word_detail/sentence_votes.h"
#include "app/state/word_detail/word_detail_page_state.h"

namespace vokra {

class MyDatabase;
class RestClient;

// The app's database, WordBo, session user, preferences, toasts, router, embedding cache and audio;
// the clipboard is the view's to give.
WordDetailPageState::Deps wordDetailPageAppDeps();

// The ports over a database and the app server's client (both asked on each use).
SentenceVotes::Ports sentenceVotePorts(std::function<std::shared_ptr<MyDatabase>()> database,
                                       std::function<std::shared_ptr<RestClient>()> client);

}  // namespace vokra
