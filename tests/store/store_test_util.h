#pragma once
// Helpers shared by the store tests: a fresh database in a temp folder.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "store/datastore.h"
#include "support/test_support.h"

namespace dravik::test {

class StoreTest : public ::testing::Test {
  public:
    void SetUp() override {
        ensure_qt_app();
        store = std::make_unique<DataStore>(resource_base());
        store->open_db(db_path());
    }
    std::string db_path() const { return dir.file("datastore.sq3"); }

    std::string write_log(const std::string& name, const std::string& text) {
        const std::string path = dir.file(name);
        write_text(path, text);
        return path;
    }

    // Rows of one column of a session, in recording order.
    std::vector<std::optional<double>> column(std::int64_t session, const std::string& channel) {
        auto columns = store->query({session}, {channel}).fetch_columns();
        return columns[channel];
    }

    // Number of rows in a table that belong to a session.
    long long count_rows(const std::string& sql, std::int64_t session) {
        sql::Connection raw(db_path());
        auto stmt = raw.prepare(sql);
        stmt.bind(1, session);
        return stmt.step() ? stmt.get_int(0) : -1;
    }

    TempDir dir;
    std::unique_ptr<DataStore> store;
};

using Values = std::vector<std::optional<double>>;
inline constexpr std::nullopt_t null = std::nullopt;

}  // namespace dravik::test
