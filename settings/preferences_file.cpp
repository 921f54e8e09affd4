/*
 * Keeps a preferences file of groups, key lines and comments as a list of parsed lines, lets
 * callers read and change it, and writes it back when it is closed. Open or create first, then
 * select a group; reads and writes work on that group's lines until the next header. A group that
 * does not exist yet is remembered and gets its header only with the first write, so reading it
 * gives the defaults. Close writes only when something changed and the file is writable, and it
 * always resets the record.
 */
#include "settings/preferences_file.h"

#include <algorithm>

#include "common/program.h"
#include "common/utf8.h"
#include "platform/files.h"

namespace {

// A file starting with these bytes is taken as UTF-8; any other file is read as Latin-1.
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view lineEnd = "\r\n";

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view skipLeadingBlanks(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isBlank(s[i]))
        ++i;
    return s.substr(i);
}

// Both sides are UTF-8, whose multi-byte sequences never hold ASCII bytes, so folding byte by
// byte folds exactly the ASCII letters.
bool equalsFoldBytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x + 32);
        if (y >= 'A' && y <= 'Z') y = char(y + 32);
        if (x != y) return false;
    }
    return true;
}

// Each byte becomes the code point of the same value, so bytes from 0x80 up take two UTF-8 bytes
// each.
std::string latin1ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char c : bytes)
        utf8::append(out, static_cast<unsigned char>(c));
    return out;
}

// A line break inside a stored text would turn into lines of its own on the next read.
std::string storedText(const Text& text) {
    std::string s = encodeUtf8(text);
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

void parseLine(PreferencesFile& file, std::string_view line) {
    line = skipLeadingBlanks(line);
    if (line.empty()) return;
    PreferenceLine entry;
    if (line[0] == ';') {
        entry.kind = PreferenceLineKind::comment;
        line.remove_prefix(1);
        // Only one space after the semicolon is dropped, because formatPreferences writes "; "
        // back and the line then reads the same next time.
        if (!line.empty() && line[0] == ' ') line.remove_prefix(1);
        entry.name = line;
    } else if (line[0] == '[') {
        entry.kind = PreferenceLineKind::groupHeader;
        line.remove_prefix(1);
        // With no closing bracket, the header's name runs to the end of the line.
        entry.name = line.substr(0, line.find(']'));
    } else {
        entry.kind = PreferenceLineKind::keyLine;
        std::size_t equals = line.find('=');
        std::string_view key = line.substr(0, equals);
        while (!key.empty() && isBlank(key.back()))
            key.remove_suffix(1);
        entry.name = key;
        // A line without '=' becomes a key with an empty value.
        if (equals != std::string_view::npos) entry.value = skipLeadingBlanks(line.substr(equals + 1));
    }
    file.lines.push_back(std::move(entry));
}

// The lines of the current group: after its header up to the next header or the end.
std::pair<std::size_t, std::size_t> currentSection(const PreferencesFile& file) {
    // A currentGroup of -1 gives begin 0, so with no group selected the section is the lines
    // before the first header.
    std::size_t begin = static_cast<std::size_t>(file.currentGroup + 1);
    std::size_t end = begin;
    while (end < file.lines.size() && file.lines[end].kind != PreferenceLineKind::groupHeader)
        ++end;
    return {begin, end};
}

// The header of a group that was selected but did not exist goes in with the first write.
void makePendingGroup(PreferencesFile& file) {
    if (!file.groupPending) return;
    // The new group goes at the end of the file, and lastTouched points at its header so that a
    // following comment lands right below it.
    file.lines.push_back({PreferenceLineKind::groupHeader, file.pendingGroup, {}});
    file.currentGroup = static_cast<std::ptrdiff_t>(file.lines.size()) - 1;
    file.lastTouched = file.currentGroup;
    file.groupPending = false;
    file.pendingGroup.clear();
    file.changed = true;
}

} // namespace

void parsePreferences(PreferencesFile& file, std::string_view bytes) {
    file.lines.clear();
    std::string text;
    // The mark is dropped here and written again by formatPreferences.
    if (bytes.size() >= byteOrderMark.size() && bytes.substr(0, byteOrderMark.size()) == byteOrderMark)
        text = bytes.substr(byteOrderMark.size());
    else
        text = latin1ToUtf8(bytes);
    file.lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    std::string_view rest = text;
    while (!rest.empty()) {
        // Runs of CR and LF count as one break, so blank lines are lost and a file keeps only its
        // non-empty lines.
        std::size_t start = rest.find_first_not_of(lineEnd);
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        std::size_t end = rest.find_first_of(lineEnd);
        parseLine(file, rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
}

std::string formatPreferences(const PreferencesFile& file) {
    std::string out;
    // Six bytes per line is the most any line adds: a header takes "[", "]", its CRLF and the
    // blank line before it.
    std::size_t size = byteOrderMark.size() + 2;
    for (const auto& line : file.lines)
        size += line.name.size() + line.value.size() + 6;
    out.reserve(size);
    out += byteOrderMark;
    // The CRLF after the mark makes an empty first line, which the next parse skips.
    out += lineEnd;
    bool firstHeader = true;
    for (const auto& line : file.lines) {
        switch (line.kind) {
        case PreferenceLineKind::groupHeader:
            // Every header except the first is set off from the lines before it by a blank line.
            if (!firstHeader) out += lineEnd;
            firstHeader = false;
            out += '[';
            out += line.name;
            out += ']';
            break;
        case PreferenceLineKind::comment:
            out += "; ";
            out += line.name;
            break;
        case PreferenceLineKind::keyLine:
            out += line.name;
            out += '=';
            out += line.value;
            break;
        }
        out += lineEnd;
    }
    return out;
}

bool openPreferences(PreferencesFile& file, const Text& path) {
    file = PreferencesFile{};
    file.path = path;
    auto bytes = readWholeFile(path);
    if (!bytes) return false;
    parsePreferences(file, *bytes);
    file.writable = fileWritable(path);
    file.isOpen = true;
    return true;
}

bool createPreferences(PreferencesFile& file, const Text& path) {
    file = PreferencesFile{};
    file.path = path;
    if (folderExists(path)) return false;
    if (fileExists(path)) {
        // A file that is read-only stays as it is, even for an administrator; a writable one keeps its
        // bytes until the close replaces them in one step.
        if (!fileWritable(path)) return false;
    } else if (!createNewFile(path)) {
        // Nothing is created through a symbolic link to a missing file.
        return false;
    }
    file.isOpen = true;
    file.writable = true;
    // Marked changed so that close writes the file even if nothing is written to it; an existing
    // file's lines are never parsed, so its contents are replaced.
    file.changed = true;
    return true;
}

void selectPreferenceGroup(PreferencesFile& file, const Text& name) {
    std::string wanted = storedText(name);
    for (std::size_t i = 0; i < file.lines.size(); ++i) {
        const auto& line = file.lines[i];
        if (line.kind == PreferenceLineKind::groupHeader && equalsFoldBytes(line.name, wanted)) {
            file.currentGroup = static_cast<std::ptrdiff_t>(i);
            file.groupPending = false;
            file.pendingGroup.clear();
            return;
        }
    }
    // With several headers of the same name, only the first is found; on a miss, reads return
    // defaults until a write creates the group.
    file.currentGroup = -1;
    file.groupPending = true;
    file.pendingGroup = std::move(wanted);
}

Text readPreferenceString(const PreferencesFile& file, const Text& key, const Text& defaultValue) {
    // The pending group has no lines yet, and currentGroup is -1, so searching would wrongly look
    // at the lines before the first header.
    if (file.groupPending) return defaultValue;
    std::string wanted = storedText(key);
    auto [begin, end] = currentSection(file);
    // The first matching key in the section wins.
    for (std::size_t i = begin; i < end; ++i) {
        const auto& line = file.lines[i];
        if (line.kind == PreferenceLineKind::keyLine && equalsFoldBytes(line.name, wanted))
            return decodeUtf8(skipLeadingBlanks(line.value));
    }
    return defaultValue;
}

void writePreferenceString(PreferencesFile& file, const Text& key, const Text& value) {
    makePendingGroup(file);
    std::string storedKey = storedText(key);
    auto [begin, end] = currentSection(file);
    for (std::size_t i = begin; i < end; ++i) {
        auto& line = file.lines[i];
        if (line.kind == PreferenceLineKind::keyLine && equalsFoldBytes(line.name, storedKey)) {
            // The key takes the new spelling, so writing "Volume" over "volume" changes its case
            // in the file.
            line.name = std::move(storedKey);
            line.value = storedText(value);
            file.lastTouched = static_cast<std::ptrdiff_t>(i);
            file.changed = true;
            return;
        }
    }
    // A new key goes to the end of the group, just before the next header; currentGroup lies
    // before it and needs no shift.
    file.lines.insert(file.lines.begin() + static_cast<std::ptrdiff_t>(end),
                      {PreferenceLineKind::keyLine, std::move(storedKey), storedText(value)});
    file.lastTouched = static_cast<std::ptrdiff_t>(end);
    file.changed = true;
}

void addPreferenceComment(PreferencesFile& file, const Text& text) {
    makePendingGroup(file);
    std::ptrdiff_t at = file.lastTouched + 1;
    file.lines.insert(file.lines.begin() + at, {PreferenceLineKind::comment, storedText(text), {}});
    // A comment inserted at or before the header moves it one line down.
    if (file.currentGroup >= at) ++file.currentGroup;
    file.lastTouched = at;
    file.changed = true;
}

bool closePreferences(PreferencesFile& file) {
    bool ok = true;
    if (file.isOpen && file.changed && file.writable) {
        std::string bytes = formatPreferences(file);
        ok = replaceFileAtomically(file.path, bytes);
        // A writable file in a folder we may not add files to can still be saved, in place: synced,
        // and with its old bytes put back when the write fails part-way.
        if (!ok && !folderWritable(folderOfPath(file.path))) ok = rewriteFileInPlace(file.path, bytes);
    }
    // The record is cleared whether or not the write worked; the returned flag is all that is left
    // of the result.
    file = PreferencesFile{};
    return ok;
}
