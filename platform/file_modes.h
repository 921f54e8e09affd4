// Permission bits of files the program writes itself: the updater and the new player must be
// runnable after they land on disk. Used by update/ and the updater; safe from any thread.
#pragma once

#include "common/text.h"

// Gives every class that may read the file the right to run it (0644 becomes 0755, 0600 becomes
// 0700). False when the file is missing or its mode cannot be changed.
bool makeExecutable(const Text& path);

// Gives `path` the owner, group and permission bits of `model`, with execute rights wherever
// `model` is readable: a new program takes the place of the old one as it was installed. The owner
// only changes when the program has the right to change it. False when either file is missing or
// the mode cannot be set.
bool takeModeOf(const Text& path, const Text& model);
