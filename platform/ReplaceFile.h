#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace ondalink::platform {

// Writes `content` as the whole file at `path`: into "<path>.tmp" (created
// anew with `mode`, after removing whatever was left under that name),
// fsynced, then renamed over the path, so a reader sees either the old or the
// new file, never a part. False when any step fails; the temp file is then
// removed. Not for two writers of one path at once.
bool ReplaceFile(const std::string& path, std::string_view content, mode_t mode);

// Saves content as the whole file a user named: written into a new file of
// a fresh name beside it, then renamed over it, so a save that fails half
// way (a full disk) leaves the old file as it was and no other user can put
// anything in its way. A path that is a symbolic link saves to the file it
// names; an existing file keeps its permissions, a new one gets 0644. On
// failure, error says what failed with the path and the system's reason.
bool SaveWholeFile(const std::string& path, std::string_view content, std::string& error);

}  // namespace ondalink::platform
