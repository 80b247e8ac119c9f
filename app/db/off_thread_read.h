#pragma once
// A long read of the shared database (a count over a whole word list, a list read into memory) on a
// worker thread, over a connection of its own to the same file, so that the main loop keeps drawing
// while it runs. Inside a transaction, whose rows another connection cannot see yet, or on a database
// without a file, the read runs at once on the shared connection instead.
//
// `read` gets a database object over the connection it may use, and that connection, open; it runs on
// the worker, so it must reach no state of the main loop (only that object's tables and the values it
// captured by copy).

#include <sqlite3.h>

#include <memory>
#include <string>
#include <type_traits>

#include "app/db/db.h"
#include "engine/async/runtime.h"
#include "engine/async/task.h"

namespace vokra::db {

template <class F, class R = std::invoke_result_t<F, MyDatabase&, SQLite::Database&>>
Task<R> readOffUiThread(MyDatabase& shared, F read) {
  SQLite::Database* c = co_await shared.connection();
  const char* file = sqlite3_db_filename(c->getHandle(), "main");
  if (!file || !*file || !sqlite3_get_autocommit(c->getHandle())) co_return read(shared, *c);
  co_return co_await engine::runInBackground([path = std::string(file), read = std::move(read)]() mutable -> R {
    const auto connection = MyDatabase::fileOpener(path)();
    MyDatabase own(*connection);
    return read(own, *connection);
  });
}

}  // namespace vokra::db
