// The chosen station and the picker's decisions without the picker: its items, the station chosen at
// start, and what a pick chooses.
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
        settings.lastStationName = u"keep";
        chooseLastStation(); // nothing matches: the last entry, no URL
    }
    // The chosen entry's index in the catalogue, -1 for none.
    static int chosenEntry() {
        const Station* station = chosenStation();
        return station ? static_cast<int>(station - catalogue.entries.data()) : -1;
    }
};

TEST_F(Picker, ItemsAreTheHeaderThenTheCatalogue) {
    std::vector<Text> items = stationPickerItems();
    ASSERT_EQ(items.size(), 8u);
    EXPECT_EQ(items[0], u" >> All radios");
    EXPECT_EQ(items[1], u"(Jazz) One");
    EXPECT_EQ(items[7], u" >> All radios");

    clearStations(catalogue);
    EXPECT_EQ(stationPickerItems(), std::vector<Text>{u" >> All radios"});
}

TEST_F(Picker, ItemsAndEntriesAreOneApart) {
    EXPECT_EQ(pickerItemOf(0), 1);
    EXPECT_EQ(stationOfItem(headerItem), nullptr);
    EXPECT_EQ(stationOfItem(1), &catalogue.entries[0]);
    EXPECT_EQ(stationOfItem(7), &catalogue.entries[6]);
    EXPECT_EQ(stationOfItem(8), nullptr);
    EXPECT_EQ(stationOfItem(-1), nullptr);
    EXPECT_FALSE(isStationItem(0));
    EXPECT_TRUE(isStationItem(7));
    EXPECT_FALSE(isStationItem(8));
}

TEST_F(Picker, TheStartChoiceNeedsExactlyOneMatch) {
    struct {
        const char16_t* last;
        int item;
        const char16_t* url;
        int entry;
    } cases[] = {{u"(Jazz) One", 1, u"http://one/", 0},
                 {u"(Pop) Two", 0, u"", 6},  // twice in the list: the last entry, no URL
                 {u"(jazz) one", 0, u"", 6}, // case counts
                 {u"Nothing", 0, u"", 6},
                 {u"(Rock) Head", 5, u" >> All radios", 4}, // the URL as it stands: only a pick judges it
                 {u"", 6, u"http://empty/", 5}}; // no name to record, but chosen
    for (const auto& c : cases) {
        settings = Settings{};
        settings.lastStationName = c.last;
        EXPECT_EQ(chooseLastStation(), c.item) << encodeUtf8(c.last);
        EXPECT_EQ(chosenStationUrl(), c.url) << encodeUtf8(c.last);
        EXPECT_EQ(settings.lastStationUrl, *c.last ? c.url : u"") << encodeUtf8(c.last);
        EXPECT_EQ(chosenEntry(), c.entry) << encodeUtf8(c.last);
    }
    clearStations(catalogue);
    EXPECT_EQ(chooseLastStation(), headerItem);
    EXPECT_EQ(chosenStation(), nullptr);
    EXPECT_EQ(chosenStationLabel(), u"");
}

TEST_F(Picker, WhatAPickChooses) {
    struct {
        const char16_t* text;
        int item;
        bool goesOn;          // the station switch follows
        const char16_t* url;  // the chosen URL afterwards
        int entry;            // the chosen entry afterwards; 6 (the start's) when it stays
        const char16_t* last; // lastStationName afterwards; "keep" when nothing is recorded
    } cases[] = {
        {u"", 6, true, u"", 6, u"keep"}, // an entry without a name: no URL, the entry stays
        {u" >> All radios", 0, false, u"", 6, u"keep"},
        {u"(Pop) Two", 2, true, u"http://two/", 1, u"(Pop) Two"},
        {u"(Pop) Two", 3, true, u"http://two-b/", 2, u"(Pop) Two"}, // by index: equal names stay apart
        {u"(Rock) Fav", 4, true, noStationUrl, 3, u"(Rock) Fav"},   // a URL equal to a heading
        {u"(Rock) Head", 5, true, noStationUrl, 4, u"(Rock) Head"},
        {u" >> All radios", 7, false, u"", 6, u"keep"}, // an entry named like the header is the header
        {u"(Jazz) One", 9, true, u"", -1, u"keep"},      // past the end: no entry
    };
    for (const auto& c : cases) {
        settings.lastStationName = u"keep";
        chooseLastStation();
        ASSERT_EQ(chosenEntry(), 6);
        EXPECT_EQ(chooseStationItem(c.text, c.item), c.goesOn) << c.item;
        EXPECT_EQ(chosenStationUrl(), c.url) << c.item;
        EXPECT_EQ(chosenEntry(), c.entry) << c.item;
        EXPECT_EQ(settings.lastStationName, c.last) << c.item;
    }
}

TEST_F(Picker, AFailureMarksTheChoiceUntilTheNextPick) {
    EXPECT_TRUE(chooseStationItem(u"(Jazz) One", 1));
    EXPECT_EQ(chosenStationUrl(), u"http://one/");
    EXPECT_EQ(chosenStationLabel(), u" One");
    markChosenStationFailed();
    EXPECT_EQ(chosenStationUrl(), noStationUrl);
    EXPECT_EQ(chosenStationLabel(), u" One"); // the entry stays chosen
    EXPECT_TRUE(chooseStationItem(u"(Pop) Two", 2));
    EXPECT_EQ(chosenStationUrl(), u"http://two/");
}

} // namespace
