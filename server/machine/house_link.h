// Linking folders of this machine into an account's folder, and the few things the machine
// verbs need from the houses (the account folders under HOME/Corvane).
#pragma once

#include <functional>
#include <string>

#include "base/error.h"

namespace corvane {

// What the verbs ask of the houses. The defaults serve a machine whose houses are plain
// folders: the account folder is HOME/Corvane/OWNER, and an address is only found on this
// machine when it names a whole account ("@owner"); fetching a place of an account from the
// cloud is the houses' own work and is reached through `checkoutOf` once they set it. Set
// once at start, before the listener opens; read-only afterwards.
struct HouseDoors {
  // The account folder of `owner` (a valid name part), created with its parents (mode 0755).
  std::function<Result<std::string>(const std::string& owner)> houseDir;
  // The local folder for an address, fetching the place when needed.
  std::function<Result<std::string>(const std::string& address, const std::string& token)>
      checkoutOf;
};

HouseDoors& houseDoors();

// The account folder of `owner`: HOME/Corvane/OWNER, created with its parents (mode 0755).
// Fails when the home folder is unknown or the folder cannot be made. `owner` must be a valid
// name part; anything else is refused (kBadInput), so that no name reaches outside the home.
Result<std::string> defaultHouseDir(const std::string& owner);

// An address's account and the rest: one leading "@" removed, then split at the first "/".
// "@studio/notes@draft" gives {"studio", "notes@draft"}.
std::pair<std::string, std::string> addressParts(const std::string& address);

// A name that is safe as one folder of an account: "/", "\", "@" and blanks become "-", the
// leading and trailing "-" and "." are removed, and nothing left gives "Folder".
std::string houseName(const std::string& name);

// The first of folder/N, folder/N-2, folder/N-3, ... at which nothing exists (links are not
// followed), with N = houseName(name).
std::string freeName(const std::string& folder, const std::string& name);

// Links `folder` (symbolic links resolved) into `accountFolder`: the path of an existing link
// there that already resolves to it, else of a new symbolic link under a free name made from
// its base name. Errors: the folder does not resolve, or the link cannot be made.
Result<std::string> linkInto(const std::string& accountFolder, const std::string& folder);

// linkInto of the account folder of `owner` (made when missing). `owner` must be a valid
// name part (kBadInput otherwise).
Result<std::string> linkIntoHouse(const std::string& owner, const std::string& folder);

// The place id of a folder: "corvane.id" of its repository configuration, or a fresh id when
// it has none. Nothing is written.
std::string idOf(const std::string& folder);

}  // namespace corvane
