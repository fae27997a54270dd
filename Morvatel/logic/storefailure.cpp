/*
 * Records settings writes that failed and turns them into one message for the user:
 * StoreFailureNow captures errno right after a failed write, AddStoreFailure keeps only the first
 * failure for each path, and StoreFailureText joins them in the order they were added.
 */
#include "storefailure.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "morvateltexts.h"

using morvatel::text::FillIn;

tStoreFailure StoreFailureNow(std::string path, const char* head)
{
    const int err = errno;
    return {std::move(path), err != 0 ? err : EIO, head};
}

void AddStoreFailure(tStoreFailures& to, tStoreFailure failure)
{
    // Matching goes by path only, so a second failure of the same file keeps the first entry's
    // errno and head.
    const bool listed = std::any_of(to.begin(), to.end(),
                                    [&](const tStoreFailure& f) { return f.path == failure.path; });
    if (!listed)
        to.push_back(std::move(failure));
}

void AddStoreFailures(tStoreFailures& to, const tStoreFailures& from)
{
    for (const tStoreFailure& f : from)
        AddStoreFailure(to, f);
}

std::string StoreFailureText(const tStoreFailures& failures)
{
    std::string out;
    for (const tStoreFailure& f : failures) {
        if (!out.empty())
            out += '\n';
        // A null head falls back to the settings text. Two failures give
        // "headA\nreasonA\nheadB\nreasonB", with a single newline between entries.
        out += FillIn(f.head ? f.head : morvatel::text::kSettingsSaveFailed, {f.path});
        out += '\n';
        out += FillIn(morvatel::text::kFileOpFailedReason, {std::error_code(f.err, std::generic_category()).message()});
    }
    return out;
}
