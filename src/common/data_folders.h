#pragma once

#include <QString>

namespace tamberlo {

// The user's data folder: $XDG_DATA_HOME when it is an absolute path (a relative one is invalid
// and ignored), else ~/.local/share. Empty when $HOME is not an absolute path either.
QString UserDataFolder();

// Where the scans live that the wizard could not hand to the fax queue, for the fax service to
// send later: this path inside the user's data folder.
inline constexpr char kUnsentFolderInData[] = "tamberlo/unsent";

// That folder as a whole path; empty without a user data folder. The wizard keeps scans there and
// the fax service lists them from there.
QString UnsentFolder();

}  // namespace tamberlo
