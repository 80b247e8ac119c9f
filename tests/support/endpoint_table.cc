/*
 * Runs a table of endpoint calls against the fake server one row at a time, comparing the server's
 * recorded request with the row after each call completes.
 */
#include "tests/support/endpoint_table.h"

#include <gtest/gtest.h>

#include "tests/support/loop.h"

namespace vokra::test {

void expectEndpoints(FakeAppServer& server, const std::vector<EndpointCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = server.requestsTo(c.path).size();
    server.on(c.method, c.path, c.reply);
    // A call that throws costs only its own row, but a wrong request count below ends the whole
    // table, since ASSERT_EQ returns from the function.
    try {
      runUntilComplete(c.call());
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the call failed: " << e.what();
      continue;
    }
    const auto sent = server.requestsTo(c.path);
    ASSERT_EQ(sent.size(), before + 1) << "one request to " << c.path;
    const auto& r = sent.back();
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(Fields(r.query.begin(), r.query.end()), c.query);
    const auto type = r.header("Content-Type");
    if (c.contentType) {
      EXPECT_EQ(type.value_or("").rfind(*c.contentType, 0), 0u) << type.value_or("(none)");
    } else {
      EXPECT_TRUE(r.body.empty()) << r.body;
    }
    if (c.contentType && *c.contentType == kForm) EXPECT_EQ(r.formFields(), c.form);
  }
}

}  // namespace vokra::test
