// Stores of the dialogs' settings that did not reach their file: which file,
// why (the errno), and the text that tells the user. A dialog collects them
// when it stores (its close, the main window's close), and the one who
// tells shows each file once, in the order they failed.
#pragma once

#include <string>
#include <vector>

struct tStoreFailure {
    std::string path;
    int err = 0;
    // The first line of the message, with one "%s" for the path.
    const char* head = nullptr;
};
using tStoreFailures = std::vector<tStoreFailure>;

// The failure of a write that just returned false: errno as it stands (EIO
// when the write set none). Clear errno before the write.
tStoreFailure StoreFailureNow(std::string path, const char* head);

// Adds `failure` unless its file is already listed.
void AddStoreFailure(tStoreFailures& to, tStoreFailure failure);
void AddStoreFailures(tStoreFailures& to, const tStoreFailures& from);

// The message for all of them: per file its first line and the reason (the
// system's text of the errno); "" for none.
std::string StoreFailureText(const tStoreFailures& failures);
