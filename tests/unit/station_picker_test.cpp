// The picker's decisions without the picker: its items, the last station at start, and what a
// chosen item resolves to.
#include <gtest/gtest.h>

#include "settings/messages.h"
#include "settings/settings.h"
#include "stations/station_list.h"
#include "stations/station_picker.h"

namespace {

class Picker : public ::testing::Test {
  protected:
    void SetUp() override {
        loadMessages(u"US");
        clearStations(catalogue);
        for (auto [name, url] :
             {std::pair{u"(Jazz) One", u"http://one/"}, std::pair{u"(Pop) Two", u"http://two/"},
              std::pair{u"(Pop) Two", u"http://two-b/"}, std::pair{u"(Rock) Fav", u" >> My favorites"},
              std::pair{u"(Rock) Head", u" >> All radios"}, std::pair{u"", u"http://empty/"},
              std::pair{u" >> All radios", u"http://header-like/"}})
            addStation(catalogue) = {url, name};
        settings = Settings{};
        selectedUrl.clear();
    }
};

TEST_F(Picker, ItemsAreTheHeaderThenTheCatalogue) {
    selectStation(catalogue, 0);
    std::vector<Text> items = stationPickerItems();
    ASSERT_EQ(items.size(), 8u);
    EXPECT_EQ(items[0], u" >> All radios");
    EXPECT_EQ(items[1], u"(Jazz) One");
    EXPECT_EQ(items[7], u" >> All radios");
    EXPECT_EQ(stationIndex(catalogue), 6); // the fill's walk ends on the last entry

    clearStations(catalogue);
    EXPECT_EQ(stationPickerItems(), std::vector<Text>{u" >> All radios"});
    EXPECT_EQ(stationIndex(catalogue), -1);
}

TEST_F(Picker, SelectLastStationNeedsExactlyOneMatch) {
    struct {
        const char16_t* last;
        int item;
        const char16_t* url;
        int cursor;
    } cases[] = {{u"(Jazz) One", 1, u"http://one/", 0},
                 {u"(Pop) Two", 0, u"", 6},  // twice in the list
                 {u"(jazz) one", 0, u"", 6}, // case counts
                 {u"Nothing", 0, u"", 6}};
    for (const auto& c : cases) {
        settings = Settings{};
        settings.lastStationName = c.last;
        selectedUrl.clear();
        EXPECT_EQ(selectLastStation(), c.item) << encodeUtf8(c.last);
        EXPECT_EQ(selectedUrl, c.url) << encodeUtf8(c.last);
        EXPECT_EQ(settings.lastStationUrl, c.url) << encodeUtf8(c.last);
        EXPECT_EQ(stationIndex(catalogue), c.cursor) << encodeUtf8(c.last);
    }
}

TEST_F(Picker, ResolveStationUrlDecisions) {
    struct {
        const char16_t* text;
        int item;
        const char16_t* url;
        const char16_t* last; // lastStationName afterwards; "keep" when nothing is recorded
    } cases[] = {
        {u"", 3, u"", u"keep"},
        {u" >> All radios", 0, u"", u"keep"},
        {u"(Pop) Two", 2, u"http://two/", u"(Pop) Two"},
        {u"(Pop) Two", 3, u"http://two-b/", u"(Pop) Two"}, // by index: equal names stay apart
        {u"(Rock) Fav", 4, noStationUrl, u"(Rock) Fav"},   // a URL equal to a heading
        {u"(Rock) Head", 5, noStationUrl, u"(Rock) Head"},
        {u" >> All radios", 7, u"", u"keep"}, // an entry named like the header is the header
    };
    for (const auto& c : cases) {
        settings.lastStationName = u"keep";
        EXPECT_EQ(resolveStationUrl(c.text, c.item), c.url) << c.item;
        EXPECT_EQ(settings.lastStationName, c.last) << c.item;
    }
}

TEST_F(Picker, APickOfTheHeaderEmptiesSelectedUrlAndGoesNoFurther) {
    selectedUrl = u"http://one/";
    EXPECT_FALSE(resolvePick(u" >> All radios", 0));
    EXPECT_EQ(selectedUrl, u"");
    EXPECT_TRUE(resolvePick(u"(Jazz) One", 1));
    EXPECT_EQ(selectedUrl, u"http://one/");
    markSelectedUrlFailed();
    EXPECT_EQ(selectedUrl, noStationUrl);
}

} // namespace
