#pragma once
// Opening files with the desktop's programs: a file with the program its type is associated
// with, a mail file with the desktop's mail program. Failures come back as the messages the
// windows show. No shell is involved: the desktop tools run with argument lists.
#include <QString>

#include <string>

namespace corvana::gui {

struct TOpenResult {
  bool Ok = false;
  std::string Message;  // empty when Ok
};

inline constexpr const char* kOpenFileNotFound = "The specified file was not found.";
inline constexpr const char* kOpenNoApplication =
    "There is no application associated with the given filename extension.";
inline constexpr const char* kOpenAssociationInvalid =
    "The filename association is incomplete or invalid.";

// Opens path with the program the desktop associates with its type.
TOpenResult OpenWithDesktop(const QString& path);
// Opens a mail file with the desktop's program for message/rfc822.
TOpenResult OpenWithMailProgram(const QString& emlPath);

}  // namespace corvana::gui
