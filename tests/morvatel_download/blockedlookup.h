// A name lookup that never answers, for the downloader's tests: the test
// program's own getaddrinfo (blockedlookup.cpp) stands in front of the C
// library's. A name ending in ".blocked.invalid" waits until Release() and
// then fails; every other name goes to the real lookup.
#pragma once

namespace blockedlookup {

// Names that end so wait.
inline constexpr const char* kSuffix = ".blocked.invalid";

// Forget earlier lookups and block again.
void Arm();
// Waits until a lookup of a blocked name has begun; false after `ms`.
bool WaitEntered(int ms);
// Lets every waiting and later lookup of a blocked name fail at once.
void Release();

}  // namespace blockedlookup
