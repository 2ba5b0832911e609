#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "common/unique_fd.h"

namespace tamberlo::fax {

// Opens the folder at the absolute path one component at a time, following no link, and checks
// that the last one belongs to `writer` or root and that others cannot write to it. Raises
// kUnsafeDestination otherwise, with what is wrong in words.
UniqueFd OpenSafeFolder(const std::string& path, uid_t writer);

// Writes a file into the folder that appears whole or not at all: `write` fills an unnamed
// file, which is synced and then given the first free name of stem + ext, stem-2 + ext, ...;
// no file is ever replaced. Returns the name given. Raises kLocalFailure when the folder
// takes no file.
std::string PublishFile(int folder, const std::string& stem, const std::string& ext,
                        const std::function<void(int fd)>& write);

// Copies the whole of one descriptor's file into another from their current offsets; raises
// kLocalFailure on a read or write error.
void CopyAll(int from, int to);

}  // namespace tamberlo::fax
