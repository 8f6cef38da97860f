#pragma once
// The columns of the mail client's message lists, in the client's own numbering (the store keeps
// its sort column as one of these numbers, and the registry column layouts name them too).
#include <cstdint>

namespace corvana {

enum TOutlookColumn : uint8_t {
  ocTo = 0,
  ocFrom = 1,
  ocSubject = 2,
  ocReceived = 3,
  ocSent = 4,
  ocSize = 5,
  ocFolder = 6,
  ocTotal = 7,
  ocUnread = 8,
  ocUnknown1 = 9,
  ocUnknown2 = 10,
  ocUnknown3 = 11,
  ocUnknown4 = 12,
  ocAccount = 13,
  ocLines = 14,
  ocPriority = 15,
  ocAttachment = 16,
  ocUnknown5 = 17,
  ocSynchSettings = 18,
  ocNewsGroup = 19,
  ocFlag = 20,
  ocUnknown6 = 21,
  ocMarkedOffline = 22,
  ocWatchIgnore = 23,
  ocUndefined = 24,
};

// Number of columns (ocTo ... ocUndefined).
constexpr int kOutlookColumnCount = 25;

}  // namespace corvana
