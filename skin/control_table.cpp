/*
 * Keeps the skin's controls in a map from name to control number, image slot and rectangle, and
 * fills it with the skin's fixed rows. It decodes each picture into the slot its entry names and
 * draws a control's canvas from its entry. entryFor inserts an all-zero entry for an unknown key,
 * while findEntry only looks, so any lookup through entryFor can add a row.
 */
#include "skin/control_table.h"

#include "assets/skin_pictures.h"
#include "platform/gui.h"

std::unordered_map<Text, ControlEntry> controlTable;

void createControlTable() {
    controlTable.clear();
    controlTable.reserve(512);
}

void registerControl(const Text& key, int controlNumber, int imageNumber, int x, int y, int width,
                     int height) {
    // Registering a key again overwrites its entry; the control number is stored as int8_t.
    ControlEntry& entry = entryFor(key);
    entry.controlNumber = static_cast<std::int8_t>(controlNumber);
    entry.imageNumber = imageNumber;
    entry.x = x;
    entry.y = y;
    entry.width = width;
    entry.height = height;
}

void registerSkinControls() {
    registerControl(u"ECRAN", 2, 1, 134, 99, 250, 78);
    // PLAY and STOP share control 3 and its rectangle, as TIMERON and TIMEROFF share control 7:
    // each pair is one canvas that shows one of two pictures.
    registerControl(u"PLAY", 3, 2, 168, 236, 38, 23);
    registerControl(u"STOP", 3, 3, 168, 236, 38, 23);
    registerControl(u"LIST", 4, 4, 215, 236, 38, 23);
    registerControl(u"ADD", 5, 5, 266, 236, 38, 23);
    registerControl(u"MINUS", 6, 6, 315, 236, 38, 23);
    registerControl(u"TIMERON", 7, 7, 420, 252, 34, 34);
    registerControl(u"TIMEROFF", 7, 8, 420, 252, 34, 34);
    registerControl(u"ONOFF", 8, 9, 75, 252, 45, 45);
    registerControl(u"VOL", 9, 10, 132, 211, 250, 14);
}

ControlEntry& entryFor(const Text& key) {
    return controlTable[key];
}

ControlEntry* findEntry(const Text& key) {
    auto found = controlTable.find(key);
    return found == controlTable.end() ? nullptr : &found->second;
}

void loadSkinImages() {
    // "BG" is not registered: looking it up here creates it, all zero, so the body lands in slot 0.
    static const char16_t* const keys[] = {u"BG",    u"ECRAN",   u"PLAY",     u"STOP",  u"LIST", u"ADD",
                                           u"MINUS", u"TIMERON", u"TIMEROFF", u"ONOFF", u"VOL"};
    // Picture i goes to the slot named by its key's entry; the registered rows name slots 1 to 10,
    // matching their places in keys.
    for (int picture = 0; picture < 11; ++picture)
        decodePngToSlot(entryFor(keys[picture]).imageNumber, skinPicturePng(picture));
    decodePngToSlot(knobSlot, skinPicturePng(knobSlot));
    decodePngToSlot(traySlot, skinPicturePng(traySlot));
}

void createControlCanvas(const Text& key) {
    ControlEntry* entry = findEntry(key);
    // An unknown key creates no canvas and draws nothing.
    if (!entry) return;
    createCanvas(entry->controlNumber, entry->x, entry->y, entry->width, entry->height);
    drawImageOnControl(entry->controlNumber, entry->imageNumber);
}

void drawImageOnControl(int controlNumber, int imageNumber) {
    if (!beginDrawing(controlNumber)) return;
    drawImage(imageNumber, 0, 0);
    endDrawing();
}

void setPlayStopFace(PlayStopFace face) {
    drawImageOnControl(playStopControl, entryFor(face == PlayStopFace::stop ? u"STOP" : u"PLAY").imageNumber);
}
