/*
 * Loads and saves the settings record through the preferences store, all in the one group
 * USERPREF. A missing file is created with the default keys and comments. An existing file is read
 * key by key, and each missing key takes its default. Saving opens the file again, rewrites the
 * six keys in that group and leaves the writing to closePreferences. setSettingsPath must run
 * first, because both functions use settings.settingsPath.
 */
#include "settings/settings.h"

#include "common/number_text.h"
#include "common/program.h"
#include "common/station_line.h"
#include "platform/files.h"
#include "settings/preferences_file.h"

Settings settings;

const Text defaultStationName = u"(Pop Rock) Radio Paradise";
const Text defaultStationUrl = u"http://stream.radioparadise.com/mp3-128";
const Text defaultVolumeText = u"0.75";
const Text defaultLanguageCode = u"FR";

namespace {

const Text groupName = u"USERPREF";

// The LAST value of a new file: name and URL joined by a comma, the form that stationNameOf
// splits.
Text defaultLastText() {
    return defaultStationName + u"," + defaultStationUrl;
}

// Only the name before the first comma is used; the URL half is taken from the catalogue.
Text stationNameOf(const Text& lastText) {
    return Text(splitStationLine(std::u16string_view(lastText)).first);
}

// A missing key reads as the text "0".
std::int64_t readIntegerKey(const PreferencesFile& file, const Text& key) {
    return readInteger(readPreferenceString(file, key, u"0"), true);
}

} // namespace

void setSettingsPath() {
    settings.settingsPath = baseFolder + u"user_radio.pzt";
}

int loadSettings() {
    PreferencesFile file;
    Text lastText;
    // Only a missing file takes this branch; an existing file that cannot be read goes to the else
    // branch.
    if (!fileExists(settings.settingsPath)) {
        if (!createPreferences(file, settings.settingsPath)) return 0;
        lastText = defaultLastText();
        selectPreferenceGroup(file, groupName);
        writePreferenceString(file, u"LAST", lastText);
        writePreferenceString(file, u"PLAN", u"0");
        writePreferenceString(file, u"WX", u"0");
        writePreferenceString(file, u"WY", u"0");
        writePreferenceString(file, u"VOL", defaultVolumeText);
        writePreferenceString(file, u"LNG", defaultLanguageCode);
        addPreferenceComment(file, u" Tundrel " + programVersion);
        addPreferenceComment(file, u"Written by the Tundrel developers");
        addPreferenceComment(file, u"Thanks to every radio that shares its stream");
        addPreferenceComment(file, u"Ce logiciel utilise le moteur audio FMOD Ex - http://www.fmod.org");
        // These fields are set directly. Only the volume is read back from the store, where VOL
        // was just written as defaultVolumeText.
        settings.alwaysOnTop = 0;
        settings.windowX = 0;
        settings.windowY = 0;
        settings.volume =
            static_cast<float>(readDecimal(readPreferenceString(file, u"VOL", defaultVolumeText)));
        settings.languageCode = defaultLanguageCode;
    } else {
        // When the file cannot be read, every key below takes its default and the file is left alone.
        openPreferences(file, settings.settingsPath);
        selectPreferenceGroup(file, groupName);
        lastText = readPreferenceString(file, u"LAST", defaultLastText());
        // Only the low byte is kept, reinterpreted as signed: PLAN 255 gives -1, and 256 gives 0.
        settings.alwaysOnTop =
            static_cast<std::int8_t>(static_cast<std::uint8_t>(readIntegerKey(file, u"PLAN") & 0xFF));
        // The 64-bit value is cut to its low 32 bits, so 4294967295 gives -1.
        settings.windowX = static_cast<std::int32_t>(static_cast<std::uint32_t>(readIntegerKey(file, u"WX")));
        settings.windowY = static_cast<std::int32_t>(static_cast<std::uint32_t>(readIntegerKey(file, u"WY")));
        settings.languageCode = readPreferenceString(file, u"LNG", defaultLanguageCode);
        settings.volume =
            static_cast<float>(readDecimal(readPreferenceString(file, u"VOL", defaultVolumeText)));
    }
    // Both branches set only the name; lastStationUrl keeps whatever the record held.
    settings.lastStationName = stationNameOf(lastText);
    // A failed write on close is not reported, and the load still returns 1.
    closePreferences(file);
    return 1;
}

void rememberLastStation(const Text& name, const Text& url) {
    settings.lastStationName = name;
    settings.lastStationUrl = url;
}

void setVolume(float volume) {
    settings.volume = volume;
}

void saveSettings(std::int32_t windowX, std::int32_t windowY) {
    settings.windowX = windowX;
    settings.windowY = windowY;
    PreferencesFile file;
    // The window position is already in the record even when this returns early.
    if (!openPreferences(file, settings.settingsPath)) return;
    selectPreferenceGroup(file, groupName);
    // Keys already in the group are replaced where they stand, so the file keeps its order;
    // missing ones are appended at the group's end in this call order.
    writePreferenceString(file, u"LAST", settings.lastStationName + u"," + settings.lastStationUrl);
    writePreferenceString(file, u"LNG", settings.languageCode);
    writePreferenceString(file, u"VOL", formatDecimal10(settings.volume));
    writePreferenceString(file, u"PLAN", formatInteger(settings.alwaysOnTop));
    writePreferenceString(file, u"WX", formatInteger(settings.windowX));
    writePreferenceString(file, u"WY", formatInteger(settings.windowY));
    closePreferences(file);
}
