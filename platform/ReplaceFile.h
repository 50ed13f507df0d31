#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace ondalink::platform {

// Writes `content` as the whole file at `path`: into "<path>.tmp" (created
// with `mode`), fsynced, then renamed over the path, so a reader sees either
// the old or the new file, never a part. False when any step fails; the temp
// file is then removed.
bool ReplaceFile(const std::string& path, std::string_view content, mode_t mode);

// Saves content as the whole file a user named: the same replace, so a save
// that fails half way (a full disk) leaves the old file as it was. A path
// that is a symbolic link saves to the file it names; an existing file keeps
// its permissions, a new one gets 0644. On failure, error says what failed
// with the path and the system's reason.
bool SaveWholeFile(const std::string& path, std::string_view content, std::string& error);

}  // namespace ondalink::platform
