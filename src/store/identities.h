#pragma once
// The Outlook Express identities of the current user and the store folder of each, read from a
// copy of the user's registry (Wine's user.reg or a registry-editor export, platform/registry.h).
//
// Keys read (below HKEY_CURRENT_USER): "\Identities" (values "Default User ID", "Last User ID",
// "Last Username", "Start As"; its subkeys are the identity ids), "\Identities\<id>" (value
// "Username") and "\Identities\<id>\Software\Microsoft\Outlook Express\5.0" (value "Store Root").
//
// Values are expanded like the system expands environment strings: a %NAME% is looked up in the
// registry file's own "Environment" and "Volatile Environment" keys, then in the process
// environment; unknown names stay as written. A store root, a Windows path, is then mapped onto
// this file system: a drive letter goes through the mappings given by hand ("-drive C=/mnt/x"),
// else through the "dosdevices" folder of the Wine prefix that holds the registry file; each
// folder of the rest is found without regard to case when its exact spelling is not there. The
// store roots are therefore folder paths usable here, with '/' and ending with '/'. A path that
// maps nowhere keeps its text with '\' turned into '/'.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/casefold.h"
#include "platform/error.h"
#include "platform/registry.h"

namespace corvana {

class EIdentitiesError : public Exception {
public:
  using Exception::Exception;
};

// A drive letter of the Windows machine and the folder here that holds its contents.
struct TDriveMapping {
  char Letter = 'C';  // upper case
  std::string Folder;
};
using TDriveMappings = std::vector<TDriveMapping>;

// The values of "-drive": each "C=/mnt/old-disk" (or "C:=/mnt/old-disk"). Raises
// EIdentitiesError naming the value when one is not of that form. A later value for the same
// letter replaces the earlier one.
TDriveMappings ParseDriveMappings(const std::vector<std::string>& values);

// An environment: the value of a variable, or none.
using TEnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
TEnvLookup ProcessEnvironment();

// The registry file to read: RegParam (the "-reg" value) when not empty; else
// $WINEPREFIX/user.reg when WINEPREFIX is set and that file exists; else ~/.wine/user.reg when
// it exists; else "" (no registry: no identities).
std::string ChooseRegistryFile(const std::string& regParam, const TEnvLookup& env);

struct TIdentitySource {
  std::string RegistryFile;  // "" = none
  TDriveMappings Drives;
  TEnvLookup Environment;  // the process environment when empty
};

class TIdentities {
public:
  // No registry: no identities.
  TIdentities();
  // Reads the identities (Reload); any error is swallowed (no identities then, LoadError says
  // why).
  explicit TIdentities(TIdentitySource source);

  // Reads everything again. Raises EIdentitiesError "Identities could not be read from
  // registry !" when there is no registry file, it cannot be read, or it has no \Identities.
  void Reload();

  int Count() const { return static_cast<int>(FIds.size()); }
  const std::string& Id(int index) const;  // raises on a bad index
  // The index of an id (case ignored), or -1.
  int IndexOfId(std::string_view id) const;
  // The first identity whose user name equals Name (UTF-8, case ignored), or -1.
  int IndexOfUsername(std::string_view name) const;
  // Raise EIdentitiesError "UserID doesn't exist !" for an id that is not listed.
  const std::string& StoreRootOf(std::string_view id) const;
  const std::string& UsernameOf(std::string_view id) const;

  const std::string& DefaultUserId() const { return FDefaultUserId; }
  const std::string& LastUserId() const { return FLastUserId; }
  const std::string& LastUsername() const { return FLastUsername; }
  const std::string& StartAs() const { return FStartAs; }

  // In parallel order: ids, user names (UTF-8, as the registry holds them in UTF-16) and
  // store roots as paths here.
  const std::vector<std::string>& Ids() const { return FIds; }
  const std::vector<std::string>& Usernames() const { return FUsernames; }
  const std::vector<std::string>& StoreRoots() const { return FStoreRoots; }
  // The %NAME% variables of an identity's store path that could not be expanded (none: empty).
  const std::vector<std::string>& MissingVariables(int index) const;

  // The registry read by the last Reload (none when it could not be read), for the other
  // readers of the same registry (column layouts).
  std::shared_ptr<const TRegistryFile> Registry() const { return FRegistry; }
  // The message of the error the constructor swallowed ("" when the read succeeded).
  const std::string& LoadError() const { return FLoadError; }
  const TIdentitySource& Source() const { return FSource; }

  // The expansion and mapping used for the values (UTF-8 text in, UTF-8 text out).
  std::string ExpandEnvironmentStrings(std::string_view text) const;
  std::string MapWindowsPath(std::string_view windowsPath) const;

private:
  std::optional<std::string> LookupVariable(const std::string& name, int depth) const;
  std::string Expand(std::string_view text, int depth,
                     std::vector<std::string>* missing = nullptr) const;
  std::string WinePrefix() const;

  TIdentitySource FSource;
  std::shared_ptr<const TRegistryFile> FRegistry;
  std::vector<std::string> FIds, FUsernames, FStoreRoots;
  std::vector<std::vector<std::string>> FMissingVariables;
  std::string FDefaultUserId, FLastUserId, FLastUsername, FStartAs;
  std::string FLoadError;
};

}  // namespace corvana
