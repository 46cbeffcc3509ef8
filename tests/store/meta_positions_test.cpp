#include "fixture.h"

namespace vorlo::store::testing {
namespace {

using StoreMeta = StoreFixture;
using StorePositions = StoreFixture;

TEST_F(StoreMeta, GetSetDelete) {
    EXPECT_EQ(*store_.get_meta(data(), "bot_config.pine"), std::nullopt);

    ASSERT_TRUE(store_.set_meta(data(), "bot_config.pine", "one").ok());
    ASSERT_TRUE(store_.set_meta(data(), "bot_config.pine", "two").ok());
    ASSERT_TRUE(store_.set_meta(data(), "empty", "").ok());
    EXPECT_EQ(*store_.get_meta(data(), "bot_config.pine"), std::optional<std::string>("two"));
    EXPECT_EQ(*store_.get_meta(data(), "bot_config.Pine"), std::nullopt);  // keys are exact
    EXPECT_EQ(*store_.get_meta(data(), "empty"), std::optional<std::string>(""));
    EXPECT_EQ(scalar(*raw(), "SELECT COUNT(*) FROM meta WHERE key = 'bot_config.pine'"), 1);

    ASSERT_TRUE(store_.delete_meta(data(), "bot_config.pine").ok());
    ASSERT_TRUE(store_.delete_meta(data(), "never-written").ok());
    EXPECT_EQ(*store_.get_meta(data(), "bot_config.pine"), std::nullopt);
}

TEST_F(StoreMeta, ValueOfAnotherTypeIsAQueryFailure) {
    ASSERT_TRUE(store_.open(data()).ok());
    exec(*raw(), "INSERT INTO meta (key, value) VALUES ('n', 42)");  // stored as TEXT by affinity
    EXPECT_EQ(*store_.get_meta(data(), "n"), std::optional<std::string>("42"));
    exec(*raw(), "INSERT INTO meta (key, value) VALUES ('b', x'00ff')");
    EXPECT_EQ(store_.get_meta(data(), "b").error(), "storeQueryFailed");
}

TEST_F(StorePositions, UpsertLoadDelete) {
    EXPECT_TRUE(store_.load_positions(data())->empty());

    ASSERT_TRUE(store_.upsert_position(data(), "a", "pine", "{\"v\":1}", 300).ok());
    ASSERT_TRUE(store_.upsert_position(data(), "b", "pine", "not json {", 100).ok());
    ASSERT_TRUE(store_.upsert_position(data(), "a", "tradingview", "{}", 200).ok());
    auto rows = store_.load_positions(data());
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(*rows, (std::vector<PositionRow>{{"b", "pine", "not json {"},
                                               {"a", "tradingview", "{}"},
                                               {"a", "pine", "{\"v\":1}"}}));

    // A rewrite replaces body and time, and moves the row to its new place.
    ASSERT_TRUE(store_.upsert_position(data(), "b", "pine", "{\"v\":2}", 400).ok());
    rows = store_.load_positions(data());
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ(rows->back(), (PositionRow{"b", "pine", "{\"v\":2}"}));

    ASSERT_TRUE(store_.delete_position(data(), "a", "pine").ok());
    ASSERT_TRUE(store_.delete_position(data(), "never", "pine").ok());
    EXPECT_EQ(store_.load_positions(data())->size(), 2u);
}

TEST_F(StorePositions, BodyOfAnotherTypeFailsTheWholeLoad) {
    ASSERT_TRUE(store_.upsert_position(data(), "a", "pine", "{}", 1).ok());
    exec(*raw(), "INSERT INTO open_positions VALUES ('b', 'pine', x'7b7d', 2)");
    EXPECT_EQ(store_.load_positions(data()).error(), "storeRowMalformed");
}

}  // namespace
}  // namespace vorlo::store::testing
