#pragma once
// The admin screens over dictionaries, words and their imports, made over the process's objects.

#include <functional>
#include <string>

#include "app/state/admin/batch_import/batch_import_state.h"
#include "app/state/admin/data_sanitize/data_sanitize_state.h"
#include "app/state/admin/dict_group_management/dict_group_management_state.h"
#include "app/state/admin/dict_import_management/dict_import_management_state.h"
#include "app/state/admin/dictionary_management/dict_words_tab_state.h"
#include "app/state/admin/dictionary_management/dictionary_management_state.h"
#include "app/state/admin/dictionary_management/edit_dictionary_state.h"
#include "app/state/admin/golden_master/golden_master_tool_state.h"
#include "app/state/admin/pdf_convert/pdf_convert_state.h"
#include "app/state/admin/word_management/meaning_edit_state.h"
#include "app/state/admin/word_management/sentence_edit_state.h"
#include "app/state/admin/word_management/word_management_state.h"
#include "app/state/admin/word_starfield/word_starfield_state.h"
#include "engine/async/task.h"

namespace vokra {

// The REST client's admin family, toasts and the app clock; `confirm` is the view's.
DictGroupDeps dictGroupManagementAppDeps(std::function<Task<bool>(std::string, std::string, std::string, bool)> confirm);

// The shared database, the REST client, the sync requester, the sound addresses, SoundUtil's cache and ToastUtil.
DictImportManagementState::Deps dictImportManagementAppDeps();

// The REST client, the word domain, the snack bars and ToastUtil.
DictWordsDeps dictWordsTabAppDeps();

// The REST client's admin family and the app clock.
DictionaryManagementState::Deps dictionaryManagementAppDeps();

// The sync requester, the shared database, the REST client and SnackBars.
EditDictionaryState::Deps editDictionaryAppDeps();

BatchImportState::Deps batchImportAppDeps();

// The real endpoints over the raw client, the main loop, ToastUtil and the app's logger; the
// chooser and the clipboard are the view's to give.
PdfConvertState::Deps pdfConvertAppDeps();

// The REST client, the shared database, the local dictionary, the audio session, the system sync,
// ToastUtil, the snack bars and the logger.
WordManagementState::Deps wordManagementAppDeps();

MeaningEditState::Deps meaningEditAppDeps();

SentenceEditState::Deps sentenceEditAppDeps();

// The shared database, the PCA service, the REST client and the page navigator.
WordStarfieldState::Deps wordStarfieldAppDeps();

// The process's services; `confirm` is left for the page.
GoldenMasterToolState::Deps goldenMasterToolAppDeps();

// The REST client, the shared loading overlay and ToastUtil.
DataSanitizeState::Deps dataSanitizeAppDeps();

}  // namespace vokra
