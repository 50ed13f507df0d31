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

}  // namespace ondalink::platform
