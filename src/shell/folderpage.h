#pragma once
// The pages the program writes into its temporary folder for the main view: a folder's
// listing ("View Outlook Express's Folder for the Current Identity", "View Archive Folder") and
// any composed page (the error report).
#include <string>

namespace corvana {

// A UTF-8 page listing the folder (folders first, then by name; size and modification time)
// with a link that opens it in the file manager. Names that are not UTF-8 are shown with each
// invalid byte replaced. Raises Exception "The directory does not exist !" when the folder
// cannot be read.
std::string FolderListingPage(const std::string& folder);

// Writes the page as a new file "STEM.html" (else "STEM-1.html", ...) in the temporary folder,
// never over a file there; returns its path. Raises Exception when it cannot be written.
std::string WriteTempPage(const std::string& page, const std::string& stem);

}  // namespace corvana
