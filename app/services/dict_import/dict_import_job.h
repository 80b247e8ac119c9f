#pragma once
// One dictionary import: reads the downloaded resource file (deleting it), decodes it, opens its own
// connection to the database file and writes the whole resource in one transaction, reporting each
// stage through `reply`. The file must pass SQLite's quick check before it is opened and again before
// the commit; one that fails gets an "error" and keeps what it held. Runs on the import worker's thread, whose event loop it yields to while it
// converts records; it touches no service of the UI thread.

#include <functional>
#include <string>

#include "app/api/dict_res/dict_res_file.h"
#include "app/services/dict_import/dict_import_message.h"
#include "engine/async/task.h"

namespace vokra {

using DictImportReply = std::function<void(DictImportMessage)>;

// Never throws: every failure becomes an "error" reply. A resource past `limits` is refused with a
// message before the database is opened.
Task<void> runDictImport(std::string dbPath, std::string filePath, DictImportReply reply, DictResLimits limits = {});

}  // namespace vokra
