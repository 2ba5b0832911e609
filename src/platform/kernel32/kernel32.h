#pragma once

#include <cstdint>

// POSIX stand-ins for the three system routines the program's path functions are built on.
// Text is 8-bit in the locale's encoding; answers are NUL-terminated and the rest of the buffer
// is left as it was.
namespace tamberlo::kernel32 {

// The size of the buffer that GetTempFileNameA fills; it is not told the size.
inline constexpr std::uint32_t kMaxPath = 255;

// The directory of the fax service's programs: $TAMBERLO_SYSTEM_DIR when set, else the install
// location of the stand-ins. Returns the length written without the NUL; when the buffer is too
// small, the size needed including the NUL, with nothing written; 0 on failure, also for a
// relative folder.
std::uint32_t GetSystemDirectoryA(char* buffer, std::uint32_t size);

// The temporary-files directory, ending with '/': $TMPDIR when set, else /tmp. Returns as
// GetSystemDirectoryA does.
std::uint32_t GetTempPathA(std::uint32_t size, char* buffer);

// Puts "<path>/<prefix (3 characters at most)><4 hex digits>.tmp" into buffer (kMaxPath bytes).
// With unique 0 it picks a name not taken yet and creates that file, new, empty and readable
// by its owner only; otherwise it only builds the name from unique. Returns the number used,
// or 0 on failure (no such directory, no file can be made, the path does not fit).
std::uint32_t GetTempFileNameA(const char* path, const char* prefix, std::uint32_t unique,
                               char* buffer);

}  // namespace tamberlo::kernel32
