#pragma once
// The folder listing pages of the main view ("View Outlook Express's Folder for the Current
// Identity", "View Archive Folder"); WriteTempPage (platform/fsio.h) puts them, like the error
// report, into the temporary folder.
#include <string>

namespace corvana {

// A UTF-8 page listing the folder (folders first, then by name; size and modification time)
// with a link that opens it in the file manager. Names that are not UTF-8 are shown with each
// invalid byte replaced. Raises Exception "The directory does not exist !" when the folder
// cannot be read.
std::string FolderListingPage(const std::string& folder);

}  // namespace corvana
